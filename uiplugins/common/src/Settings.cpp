// The settings menu, the languages list with its restart question, and the
// About screen.
#include "Settings.h"
#include "comctrls/Rules.h"

#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "skinui/PluginManager.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/StaticTextCtrl.h"
#include "skinui/UIUtil.h"
#include "toolkit/RestartManagment.h"

namespace UICommonCtrls {

namespace {

// The product's own name and identity, shown as they are in every language.
const wchar_t* const c_displayName = L"Dovrel Skyport";
const wchar_t* const c_version = L"1.0.332.3";
const wchar_t* const c_company = L"Dovrel";
const wchar_t* const c_copyright = L"Copyright (C) Dovrel. All rights reserved.";
const wchar_t* const c_webSite = L"https://www.dovrel.example";

// Does nothing without a dashboard, and the caller is not told. The delegate and source go on as
// plain pointers, so the caller has to keep hold of them.
void Slide(const wchar_t* screen, UIKit::Animation animation, UIKit::IDelegate* delegate,
           UIKit::IDataSource* source) {
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(screen, animation, delegate, source);
}

}  // namespace

// ---- Main settings -----------------------------------------------------------

MainSettingsController::MainSettingsController() : ListCtrlDataSource(L"UIKit::ListItemCtrl") {
    // The entries are collected once, here: a plug-in that changes its entries later shows up only
    // in a new controller. They are kept apart by plug-in because Gather takes them that way.
    std::vector<Entries> perPlugin;
    auto plugins = UIKit::PluginManager::GetInstance();
    if (plugins.IsValid()) {
        for (const auto& plugin : plugins->Plugins()) {
            if (!plugin.second.IsValid()) continue;
            Entries entries;
            plugin.second->GetSettingEntries(entries);
            perPlugin.push_back(entries);
        }
    }
    m_entries = Gather(perPlugin);
}

// Puts the entries in one list in plug-in order, with those of id 0 moved to the end in the order
// they came. Ids 1 and 0 from one plug-in and 2 from the next give 1, 2, 0.
MainSettingsController::Entries MainSettingsController::Gather(const std::vector<Entries>& perPlugin) {
    Entries rows;
    Entries last;
    for (const Entries& entries : perPlugin) {
        for (const auto& entry : entries) {
            if (!entry.IsValid()) continue;
            auto delegate = entry->Delegate();
            // A settings screen with nothing to list has no row.
            auto* source = delegate.IsValid() ? dynamic_cast<UIKit::IDataSource*>(delegate.Get()) : nullptr;
            // A delegate that is no data source, or a missing one, has no rows to count, so its
            // entry stays.
            if (source && source->getRowCount() == 0) continue;
            (entry->Id() != 0 ? rows : last).push_back(entry);
        }
    }
    rows.insert(rows.end(), last.begin(), last.end());
    return rows;
}

void MainSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    Slide(L"UICommonCtrls::MainSettingScreen", UIKit::AnimationSlideLeft, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

void MainSettingsController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    if (!listItem || row >= m_entries.size() || !m_entries[row].IsValid()) return;
    listItem->SetControlLabel(m_entries[row]->Label());
    listItem->SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
}

// The entry's delegate opens its own screen and gets no source from here. An entry without a
// delegate has a row, but selecting it does nothing.
void MainSettingsController::doSelectedIndex(unsigned int row) {
    if (row >= m_entries.size() || !m_entries[row].IsValid()) return;
    auto delegate = m_entries[row]->Delegate();
    if (delegate.IsValid()) delegate->doMakeScreenAndDisplay(nullptr);
}

MainSettingState::MainSettingState() : IState(L"Settings", L"UICommonCtrls::MainSettingState") {}

bool MainSettingState::Activate(bool, Toolkit::smart_ptr<UIKit::IStateParameter>) {
    // Made anew at each activation, so the plug-ins are asked again for their entries. The member
    // keeps the controller alive for the screen, which is given a plain pointer.
    m_controller = new MainSettingsController();
    m_controller->doMakeScreenAndDisplay(nullptr);
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainSettingState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainSettingState());
}

// ---- Languages -----------------------------------------------------------------

const wxEventTypeTag<wxCommandEvent> LanguagesController::EVT_LANGUAGE_CHANGED(wxNewEventType());

LanguagesController::LanguagesController() : ListCtrlDataSource(L"UIKit::ListItemCtrl") {
    auto appearance = UIKit::Appearance::GetInstance();
    // Without the appearance there are no languages to list, and the controller stays empty.
    if (!appearance.IsValid()) return;
    std::vector<W> cultures;
    appearance->GetCultures(cultures);
    for (const W& culture : cultures) {
        W name = appearance->GetStringFromCulture(culture);
        // Each row wraps an ItemLanguagesController with the culture and its name. The methods
        // below get it back from the entry's delegate by dynamic_cast, so a delegate of another
        // type would be passed over.
        m_rows.push_back(Toolkit::smart_ptr<UIKit::PluginSettingEntry>(new UIKit::PluginSettingEntry(
            W(), name, 1, Toolkit::smart_ptr<UIKit::IDelegate>(new ItemLanguagesController(culture, name)))));
    }
}

LanguagesController::~LanguagesController() = default;

void LanguagesController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    Slide(L"UICommonCtrls::LanguagesScreen", UIKit::AnimationSlideUp, this,
          static_cast<UIKit::ListCtrlDataSource*>(this));
}

// Finds the row of the language in use and hands it back through the argument; false leaves the
// argument as it was.
bool LanguagesController::shouldSelectIndex(unsigned int& row) {
    auto appearance = UIKit::Appearance::GetInstance();
    if (!appearance.IsValid()) return false;
    W current;
    appearance->GetCurrentCulture(current);
    for (unsigned int i = 0; i < m_rows.size(); ++i) {
        auto* item = m_rows[i].IsValid() ? dynamic_cast<ItemLanguagesController*>(m_rows[i]->Delegate().Get()) : nullptr;
        // IsLanguageChange answers false for an empty culture, which would look like a match here,
        // so empty ones are ruled out first. As it ignores case, a current "en-us" finds the row
        // "en-US".
        if (item && !item->Culture().empty() && !Rules::IsLanguageChange(current, item->Culture())) {
            row = i;
            return true;
        }
    }
    return false;
}

bool LanguagesController::shouldSortAtIndex(unsigned int& firstRow, bool&) {
    firstRow = 1;
    return true;
}

void LanguagesController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    auto* listItem = dynamic_cast<UIKit::ListItemCtrl*>(&item);
    if (!listItem || row >= m_rows.size()) return;
    listItem->ToggleEditMode();
    auto* language = m_rows[row].IsValid() ? dynamic_cast<ItemLanguagesController*>(m_rows[row]->Delegate().Get())
                                           : nullptr;
    if (language) listItem->SetControlLabel(language->Name());
}

// Only remembers the choice. Nothing is stored until OK, and the restart question after it, have
// been answered.
void LanguagesController::doSelectedIndex(unsigned int row) {
    if (row >= m_rows.size() || !m_rows[row].IsValid()) return;
    if (auto* language = dynamic_cast<ItemLanguagesController*>(m_rows[row]->Delegate().Get()))
        m_newCulture = language->Culture();
}

// A real change does not end here: the question takes over, and its own doFlush stores the
// culture. If the current culture cannot be read it stays empty, and any chosen language then
// counts as a change.
void LanguagesController::doFlush() {
    W current;
    auto appearance = UIKit::Appearance::GetInstance();
    if (appearance.IsValid()) appearance->GetCurrentCulture(current);
    // Nothing chosen, or the language in use: nothing to store, no restart.
    if (!Rules::IsLanguageChange(current, m_newCulture)) {
        ListCtrlDelegate::doFlush();
        return;
    }
    // Kept in a member because the question screen gets only a plain pointer to it. The question
    // in turn points back to this controller as its caller, so the controller must outlive it.
    m_question = new ReStartQuestionDelegate(ReStartQuestionDelegate::ReStartLanguageChanged, this);
    m_question->doMakeScreenAndDisplay(nullptr);
}

// Sends the event that LanguagesScreen answers by restarting the program. The culture has to be
// set before this is called.
void LanguagesController::ApplyChange() {
    wxCommandEvent changed(EVT_LANGUAGE_CHANGED, -1);
    DispatchEvent(changed);
}

ReStartQuestionDelegate::ReStartQuestionDelegate(ReStartCase restartCase, UIKit::IDelegate* caller)
    : m_case(restartCase), m_caller(caller) {
    // MessageScreen reads title and status when it is given its delegate, so both are set here,
    // well before the slide.
    m_title = c_displayName;
    m_status = Text("LB_SETTINGS_RESTART");
}

void ReStartQuestionDelegate::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    Slide(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// The question's OK: the base class does its part first, then the chosen culture is set and the
// change announced. A caller that is not the languages controller, or an empty culture, ends it
// after the first step. Cancel does not come here, so the language stays as it is.
void ReStartQuestionDelegate::doFlush() {
    IDelegate::doFlush();
    auto* languages = dynamic_cast<LanguagesController*>(m_caller);
    if (m_case != ReStartLanguageChanged || !languages) return;
    const W culture = languages->GetNewCulture();
    auto appearance = UIKit::Appearance::GetInstance();
    if (culture.empty() || !appearance.IsValid()) return;
    // Must come before ApplyChange: the handler of that event closes the application.
    appearance->SetCurrentCulture(culture);
    languages->ApplyChange();
}

LanguagesScreen::LanguagesScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {
    Bind(LanguagesController::EVT_LANGUAGE_CHANGED, &LanguagesScreen::OnLanguageChanged, this);
}

bool LanguagesScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    m_list = UIKit::Util::FindControl<UIKit::ListCtrl>(this, W(L"List"), true);
    return true;
}

void LanguagesScreen::OnLanguageChanged(wxCommandEvent&) {
    // A restart that cannot be prepared does not keep the program open: the
    // language is stored and used from the next start.
    auto restart = Toolkit::RestartManagment::GetInstance();
    // The restart is prepared while the program still runs, so this has to come before
    // CloseApplication.
    if (restart.IsValid()) restart->ActivateRestartProcess();
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance()) dashboard->CloseApplication();
}

// ---- About -----------------------------------------------------------------------

void AboutSettingsController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    Slide(L"UICommonCtrls::AboutScreen", UIKit::AnimationSlideLeft, this, nullptr);
}

AboutScreen::AboutScreen(wxWindow* parent, int id, const wxRect& rect) : CommonScreen(parent, id, rect) {}

bool AboutScreen::LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) {
    if (!CommonScreen::LoadDescriptor(descriptor)) return false;
    // Pairs of label name and text. A label the skin lacks is passed over and does not keep the
    // screen from loading.
    const std::pair<const wchar_t*, W> texts[] = {{L"LabelDisplayName", c_displayName},
                                                  {L"LabelVersion", c_version},
                                                  {L"LabelCompany", c_company},
                                                  {L"LabelCopyRight", c_copyright},
                                                  {L"LabelWebSite", c_webSite}};
    for (const auto& text : texts)
        if (auto* label = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(text.first), true))
            label->SetControlLabel(text.second);
    ShowRevision();
    return true;
}

// The screen is made once and shown again: the revision is the modem's
// plugged at each showing, not the first one's.
bool AboutScreen::Show(bool show) {
    // Done before the base class shows the screen, so the label is already right when it appears.
    // The Show(false) made during loading skips it.
    if (show) ShowRevision();
    return CommonScreen::Show(show);
}

void AboutScreen::ShowRevision() {
    // Stays empty when no modem is selected, and setting it then clears the revision of one shown
    // earlier.
    W revision;
    auto device = SelectedDevice();
    if (device.IsValid()) revision = device->GetCgmr();
    // Looked up at each call and not kept in a member, so it works both from loading and from
    // Show; a skin without the label shows no revision.
    if (auto* label = UIKit::Util::FindControl<UIKit::StaticTextCtrl>(this, W(L"LabelCGMR"), true))
        label->SetControlLabel(revision);
}

}  // namespace UICommonCtrls
