// The shortcut plug-in's entry: the factory the plug-in manager calls, the
// module, the thumbnail generators and the (empty) state.
#include "Shortcut.h"

#include <string>

#include "LinkOpener.h"
#include "Thumb.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"

namespace UIShortcut {

const wchar_t* const Shortcut::c_transitionKey = L"UIShortcut::TActivateMainState";

namespace {

using UIKit::MakeGenerator;

// The plain key and one per place on the main screen, all the same thumbnail.
const UIKit::GeneratorRow c_generators[] = {
    {L"UIShortcut::Thumb", MakeGenerator<ThumbGenerator>},  {L"UIShortcut::Thumb1", MakeGenerator<ThumbGenerator>},
    {L"UIShortcut::Thumb2", MakeGenerator<ThumbGenerator>}, {L"UIShortcut::Thumb3", MakeGenerator<ThumbGenerator>},
    {L"UIShortcut::Thumb4", MakeGenerator<ThumbGenerator>}, {L"UIShortcut::Thumb5", MakeGenerator<ThumbGenerator>},
    {L"UIShortcut::Thumb6", MakeGenerator<ThumbGenerator>}, {L"UIShortcut::Thumb7", MakeGenerator<ThumbGenerator>},
    {L"UIShortcut::Thumb8", MakeGenerator<ThumbGenerator>}, {L"UIShortcut::Thumb9", MakeGenerator<ThumbGenerator>},
};

const UIKit::TransitionRow c_transitions[] = {
    {Shortcut::c_transitionKey, UIKit::MakeTransition<TActivateMainState>},
};

// Ties both arrays together so that Activate and Deactivate add and remove the same rows. It stays
// below them, since it is built from them.
const UIKit::PluginTable c_table(c_generators, c_transitions);

}  // namespace

Shortcut::Shortcut() : Plugin(L"shortcut") {}

// Covers an opener that is still there at destruction. After a full Deactivate the pointer is null
// and the delete does nothing. The comparison keeps an opener set by someone else in place.
Shortcut::~Shortcut() {
    if (LinkOpener::Current() == m_opener) LinkOpener::SetCurrent(nullptr);
    delete m_opener;
}

// When the descriptor does not load, it stops before the table is registered and before an opener
// is made, so clicks find no opener from this call.
bool Shortcut::Activate() {
    Plugin::Activate();
    if (!LoadDescriptor()) return false;
    c_table.Register();
    LoadItems();
    // Where the thumbnails' clicks go; the reachability test runs on its thread.
    if (m_opener == nullptr) m_opener = new LinkOpener();
    // Set on every activation, also when an opener from an earlier one is reused.
    LinkOpener::SetCurrent(m_opener);
    return true;
}

bool Shortcut::Deactivate() {
    Plugin::Deactivate();
    if (!IsValid()) return true;
    c_table.Unregister();
    // Its worker ends before the plug-in's code can be unmapped.
    if (LinkOpener::Current() == m_opener) LinkOpener::SetCurrent(nullptr);
    delete m_opener;
    // Cleared so that the next Activate makes a new opener and the destructor does not delete this
    // one again.
    m_opener = nullptr;
    return true;
}

// Empties the caller's list, so entries it held before the call do not remain.
void Shortcut::GetSettingEntries(SettingEntries& entries) const { entries.clear(); }

// Looks up Thumb1 to Thumb9 in number order, which is the order of the result. A number without a
// template adds nothing, several templates under one name are all added, and the plain key without
// a number is not looked up.
UIKit::Plugin::Descriptors Shortcut::GetThumbDescriptor() const {
    Descriptors list;
    for (int n = 1; n <= 9; ++n)
        for (auto& thumb : TemplateNamed(TString<wchar_t>(L"UIShortcut::Thumb") + std::to_wstring(n)))
            list.push_back(thumb);
    return list;
}

UIKit::Plugin::Descriptors Shortcut::GetToolbarButtonDescriptor() const { return Descriptors(); }

// A thumbnail is described as an ordinary button; its icon, texts and link are nested templates
// that Thumb::LoadDescriptor picks out.
Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> ThumbGenerator::DoCreateDescriptor(
    Toolkit::smart_ptr<UIKit::XMLNode> node) {
    return Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor>(new UIKit::ButtonCtrlDescriptor(node));
}

UIKit::Control* ThumbGenerator::DoCreateControl(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor,
                                                wxWindow* parent, int id) {
    return UIKit::MakeControl<Thumb>(descriptor, parent, id);
}

MainState::MainState() : IState(L"UIShortcut", L"UIShortcut::MainState") {}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    return true;
}

bool MainState::Deactivate() {
    IState::Deactivate();
    return true;
}

// Each transition makes a new state, so nothing carries over from an earlier visit.
Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

}  // namespace UIShortcut

SKINUI_PLUGIN_ENTRY(UIShortcut, UIShortcut::LibModule, new UIShortcut::Shortcut())
