#pragma once

#include "skinui/BuiltinControls.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"

namespace UIKit {

// The generators' pattern: the control loads its descriptor or is not made.
template <class Ctrl>
Control* MakeControl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id) {
    if (!descriptor.IsValid()) return nullptr;
    Ctrl* control = new Ctrl(parent, id != -1 ? id : descriptor->Id(), descriptor->Bounds());
    if (!control->LoadDescriptor(descriptor)) {
        control->Destroy();
        return nullptr;
    }
    if (!descriptor->Visible()) control->Hide();
    control->Enable(descriptor->Enable());
    return control;
}

// A generator pairing one descriptor type with one control type.
template <class Descriptor, class Ctrl>
class BuiltinGenerator : public ICtrlFactoryGenerator {
public:
    Toolkit::smart_ptr<BaseCtrlDescriptor> DoCreateDescriptor(Toolkit::smart_ptr<XMLNode> node) override {
        return Toolkit::smart_ptr<BaseCtrlDescriptor>(new Descriptor(node));
    }

    Control* DoCreateControl(Toolkit::smart_ptr<BaseCtrlDescriptor> descriptor, wxWindow* parent, int id) override {
        return MakeControl<Ctrl>(descriptor, parent, id);
    }
};

class AnimatedCtrlGenerator : public BuiltinGenerator<AnimatedCtrlDescriptor, AnimatedCtrl> {};
class ButtonCtrlGenerator : public BuiltinGenerator<ButtonCtrlDescriptor, ButtonCtrl> {};
class ListItemCtrlGenerator : public BuiltinGenerator<ButtonCtrlDescriptor, ListItemCtrl> {};
class ContainerListItemCtrlGenerator : public BuiltinGenerator<ButtonCtrlDescriptor, ContainerListItemCtrl> {};
class EditTextCtrlGenerator : public BuiltinGenerator<EditTextCtrlDescriptor, EditTextCtrl> {};
class ListCtrlGenerator : public BuiltinGenerator<ListCtrlDescriptor, ListCtrl> {};
class PanelCtrlGenerator : public BuiltinGenerator<PanelCtrlDescriptor, PanelCtrl> {};
class ProgressBarCtrlGenerator : public BuiltinGenerator<ProgressBarCtrlDescriptor, ProgressBarCtrl> {};
class MonthPickerCtrlGenerator : public BuiltinGenerator<PanelCtrlDescriptor, MonthPickerCtrl> {};
class NumericUpDownCtrlGenerator : public BuiltinGenerator<PanelCtrlDescriptor, NumericUpDownCtrl> {};
class StaticTextCtrlGenerator : public BuiltinGenerator<StaticTextCtrlDescriptor, StaticTextCtrl> {};
class ToolBarGenerator : public BuiltinGenerator<ToolbarCtrlDescriptor, ToolBar> {};
class VScrollBarGenerator : public BuiltinGenerator<VScrollBarDescriptor, VScrollBar> {};
class VScrollCtrlGenerator : public BuiltinGenerator<VScrollCtrlDescriptor, VScrollCtrl> {};
class ScreenCtrlGenerator : public BuiltinGenerator<ScreenDescriptor, ScreenCtrl> {};

// The fifteen keys the application registers at start-up, in their order,
// each with a generator of its own. The container list item's key belongs
// to the common screens plug-in and is not among them.
void RegisterBuiltinGenerators(CtrlFactory& factory);

}  // namespace UIKit
