/*
 * Fills a control factory with one generator object per class name, so that the class string in a
 * descriptor can later be turned into a control. The strings must match the descriptors exactly:
 * ListCtrl::Populate, for one, looks its generator up by descriptor->Class() and builds no rows
 * when none is found.
 */
#include "skinui/CtrlGenerators.h"

namespace UIKit {

namespace {
template <class G>
Toolkit::smart_ptr<ICtrlFactoryGenerator> Make() {
    return Toolkit::smart_ptr<ICtrlFactoryGenerator>(new G());
}
}  // namespace

void RegisterBuiltinGenerators(CtrlFactory& factory) {
    factory.AddGenerator(L"UIKit::AnimatedCtrl", Make<AnimatedCtrlGenerator>());
    factory.AddGenerator(L"UIKit::ButtonCtrl", Make<ButtonCtrlGenerator>());
    // Check box rows are built by the same generator type as plain list rows, through a second
    // object of that type.
    factory.AddGenerator(L"UIKit::CheckBoxListItemCtrl", Make<ListItemCtrlGenerator>());
    factory.AddGenerator(L"UIKit::EditTextCtrl", Make<EditTextCtrlGenerator>());
    factory.AddGenerator(L"UIKit::ListCtrl", Make<ListCtrlGenerator>());
    factory.AddGenerator(L"UIKit::ListItemCtrl", Make<ListItemCtrlGenerator>());
    factory.AddGenerator(L"UIKit::PanelCtrl", Make<PanelCtrlGenerator>());
    factory.AddGenerator(L"UIKit::ProgressBarCtrl", Make<ProgressBarCtrlGenerator>());
    factory.AddGenerator(L"UIKit::MonthPickerCtrl", Make<MonthPickerCtrlGenerator>());
    factory.AddGenerator(L"UIKit::NumericUpDownCtrl", Make<NumericUpDownCtrlGenerator>());
    factory.AddGenerator(L"UIKit::StaticTextCtrl", Make<StaticTextCtrlGenerator>());
    factory.AddGenerator(L"UIKit::ToolBar", Make<ToolBarGenerator>());
    factory.AddGenerator(L"UIKit::VScrollBar", Make<VScrollBarGenerator>());
    factory.AddGenerator(L"UIKit::VScrollCtrl", Make<VScrollCtrlGenerator>());
    factory.AddGenerator(L"UIKit::Screen", Make<ScreenCtrlGenerator>());
}

}  // namespace UIKit
