/*
 * Runs the flows that edit, add, replace and delete connection profiles, each as a delegate object
 * that slides a screen in and acts when its doFlush or doRollback is called. Edits are made on a
 * working copy and reach the profile itself only in Save. Adding walks from country to operator to
 * profile, one object serving the three lists. A new profile whose name is held by a differing
 * user profile goes through OverwriteQuestion, which keeps the pending save as a function and runs
 * it on confirmation. Profiles are stored through CPControler first and made a device's default
 * afterwards.
 */
#include "connectui/ProfileFlows.h"

#include "Labels.h"
#include "connectui/CPControler.h"
#include "handset/Device.h"
#include "skinui/App.h"
#include "skinui/DCControler.h"
#include "skinui/ListItemCtrl.h"

namespace UIIConnect {

namespace {

using Profile = Toolkit::smart_ptr<Connection::ConnectionProfile>;

// Callers test the result for null: without a dashboard no screen moves, but the data is still
// stored.
UIKit::IDashboard* Dashboard() { return UIKit::App::GetDashboardInstance(); }

Toolkit::smart_ptr<CPControler> Controller() { return CPControler::GetInstance(); }

// A user profile of that name that differs from `profile`: replacing it
// loses what the user stored, so it is asked first.
bool WouldOverwrite(const Connection::ConnectionProfile& profile) {
    Toolkit::smart_ptr<CPControler> profiles = Controller();
    // Without a controller nothing is asked; the save steps test for it again and then store
    // nothing.
    if (!profiles.IsValid()) return false;
    Profile stored = profiles->FindUserProfile(profile.GetName());
    return stored.IsValid() && !SameProfile(*stored, profile);
}

}  // namespace

// The read-only flag is not compared, so an operator profile equals the user's writable copy of
// it. Picking the same unchanged operator profile a second time therefore raises no overwrite
// question.
bool SameProfile(const Connection::ConnectionProfile& a, const Connection::ConnectionProfile& b) {
    return a.GetName() == b.GetName() && a.GetOperator() == b.GetOperator() && a.GetAPN() == b.GetAPN() &&
           a.GetUser() == b.GetUser() && a.GetPassword() == b.GetPassword() && a.GetDns() == b.GetDns() &&
           a.GetSecondaryDns() == b.GetSecondaryDns() && a.GetProxy() == b.GetProxy();
}

// ---- OverwriteQuestion

OverwriteQuestion::OverwriteQuestion(const TString<wchar_t>& name, std::function<void()> save)
    : m_save(std::move(save)) {
    m_title = Label("LB_ICONNECT_OVERWRITE_TITLE");
    m_status = Label("LB_ICONNECT_OVERWRITE_TEXT") + L" " + name;
}

void OverwriteQuestion::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void OverwriteQuestion::doFlush() {
    std::function<void()> save;
    // m_save is emptied before the call, so a second doFlush does nothing, and the function lives
    // in a local while it runs. The base doFlush is not called: moving to another screen is left
    // to the function.
    save.swap(m_save);
    if (save) save();
}

// ---- EditProfileController

EditProfileController::EditProfileController(Profile profile) { SetProfile(profile); }
EditProfileController::~EditProfileController() = default;

void EditProfileController::SetProfile(Profile profile) {
    m_profile = profile;
    // m_profile stays the profile passed in, while the screen's edits go to a separate copy, so
    // leaving without Save changes nothing. A null profile gives two null pointers, which Save
    // accepts.
    m_workingCopy = profile.IsValid() ? Profile(new Connection::ConnectionProfile(*profile)) : Profile();
}

void EditProfileController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UIIConnect::ProfileEditScreen", UIKit::AnimationSlideUp, this, nullptr);
}

// `done` runs after the store step, or at once when there is nothing to save. If the overwrite
// question comes up, it waits, and runs only when the question is confirmed.
void EditProfileController::Save(std::function<void()> done) {
    if (!m_profile.IsValid() || !m_workingCopy.IsValid()) {
        done();
        return;
    }
    // An operator profile cannot take the edits: a writable copy of it does.
    if (m_profile->ReadOnly()) m_profile = Profile(new Connection::ConnectionProfile(
        m_profile->GetName(), m_profile->GetOperator(), m_profile->GetAPN(), m_profile->GetUser(),
        m_profile->GetPassword(), m_profile->GetDns(), m_profile->GetSecondaryDns(), m_profile->GetProxy(), false));
    // An existing profile keeps its name: renaming is not done here.
    if (IsNewProfile()) m_profile->SetName(m_workingCopy->GetName());
    // Operator and proxy are not carried over: a change to them in the working copy would not be
    // saved.
    m_profile->SetAPN(m_workingCopy->GetAPN());
    m_profile->SetUser(m_workingCopy->GetUser());
    m_profile->SetPassword(m_workingCopy->GetPassword());
    m_profile->SetDns(m_workingCopy->GetDns());
    m_profile->SetSecondaryDns(m_workingCopy->GetSecondaryDns());

    // Captured by value without `this`, because the store step may run much later, from the
    // question, and must use the profile and mode of this moment.
    Profile profile = m_profile;
    const bool isNew = IsNewProfile();
    auto store = [profile, isNew, done]() {
        Toolkit::smart_ptr<CPControler> profiles = Controller();
        if (profiles.IsValid()) {
            profiles->SaveUserProfile(profile);
            Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
            // With no device selected the profile is still saved; only the default is left alone.
            if (device.IsValid()) {
                Profile current = profiles->GetDefaultProfile(device->GetImei());
                // A new profile becomes the device's default. An edited one is set again only if
                // it already was the default: with default A, saving B leaves A in place.
                if (isNew || (current.IsValid() && current->GetName() == profile->GetName()))
                    profiles->SetDefaultProfile(device->GetImei(), device->GetImsi(), profile);
            }
        }
        done();
    };
    // An existing profile is not asked about: it kept its name, so the stored one it differs from
    // is its own earlier state.
    if (isNew && WouldOverwrite(*profile)) {
        m_question = new OverwriteQuestion(profile->GetName(), store);
        m_question->doMakeScreenAndDisplay(nullptr);
        return;
    }
    store();
}

// In ModeFirstProfile the save ends without a change of screen; otherwise the list of favourites
// comes back once the profile is stored.
void EditProfileController::doFlush() {
    if (m_editMode == ModeFirstProfile) {
        Save([] {});
        return;
    }
    Save([] {
        if (UIKit::IDashboard* dashboard = Dashboard())
            dashboard->DismissToScreen(L"UIIConnect::FavoriteListScreen", UIKit::AnimationSlideDown);
    });
}

// ---- AddNewProfileController

// The country list lists countries only: a blank profile is started from the
// screen's own button (doAddItem).
AddNewProfileController::AddNewProfileController() : ListCtrlDataSource(L"UIKit::ListItemCtrl") {
    std::vector<TString<wchar_t>> codes;
    if (Toolkit::smart_ptr<CPControler> profiles = Controller(); profiles.IsValid()) profiles->GetCountries(codes);
    for (const TString<wchar_t>& code : codes) {
        // "LB_" "COUNTRY_" and the code: one key per country of the database.
        TString<char> key("LB_");
        key += "COUNTRY_";
        // The key is narrow text, so codes have to be ASCII: a code FR gives LB_COUNTRY_FR.
        for (wchar_t c : code) key += static_cast<char>(c);
        m_countries.emplace_back(Label(key.c_str()), code);
    }
}

AddNewProfileController::~AddNewProfileController() = default;

// The level is not stored but follows from the two strings: no country is 0, a country alone is 1,
// both are 2. Filling or clearing a string is thus what moves the flow forward or back.
int AddNewProfileController::Level() const {
    if (m_country.empty()) return 0;
    return m_operator.empty() ? 1 : 2;
}

unsigned int AddNewProfileController::getRowCount() {
    switch (Level()) {
        case 0: return static_cast<unsigned int>(m_countries.size());
        case 1: return static_cast<unsigned int>(m_operators.size());
        default: return static_cast<unsigned int>(m_profiles.size());
    }
}

// A row past the end, or a null profile, gives an empty label instead of an access out of range.
TString<wchar_t> AddNewProfileController::RowLabel(unsigned int row) const {
    switch (Level()) {
        case 0: return row < m_countries.size() ? m_countries[row].first : TString<wchar_t>();
        case 1: return row < m_operators.size() ? m_operators[row].first : TString<wchar_t>();
        default:
            return row < m_profiles.size() && m_profiles[row].IsValid() ? m_profiles[row]->GetName()
                                                                        : TString<wchar_t>();
    }
}

// Countries and operators are looked up by code, not by the label shown; a profile's key is its
// name.
TString<wchar_t> AddNewProfileController::RowKey(unsigned int row) const {
    switch (Level()) {
        case 0: return row < m_countries.size() ? m_countries[row].second : TString<wchar_t>();
        case 1: return row < m_operators.size() ? m_operators[row].second : TString<wchar_t>();
        default: return RowLabel(row);
    }
}

void AddNewProfileController::decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) {
    // The reference cast throws on another control type; the constructor asks the base for
    // ListItemCtrl rows, which is what keeps it valid.
    UIKit::ListItemCtrl& listItem = dynamic_cast<UIKit::ListItemCtrl&>(item);
    listItem.SetControlLabel(RowLabel(row));
    listItem.SetIndicator(UIKit::ListItemCtrl::IndicatorNext);
}

// The country list is filled once, in the constructor, while the other two are replaced with each
// choice.
bool AddNewProfileController::shouldRefresh() { return Level() != 0; }

bool AddNewProfileController::shouldSortAtIndex(unsigned int& start, bool&) {
    // The database's first operator or profile stays first.
    start = Level() == 0 ? 0 : 1;
    return true;
}

// Passes this object twice, as the delegate and as the source of the rows.
void AddNewProfileController::Slide(const wchar_t* screen, UIKit::Animation animation) {
    if (UIKit::IDashboard* dashboard = Dashboard()) dashboard->SlideToScreen(screen, animation, this, this);
}

void AddNewProfileController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideRight;
    UIKit::IDashboard* dashboard = Dashboard();
    // Must be read before the slide, which makes another screen the running one. It is where the
    // flow returns when it ends.
    if (dashboard && dashboard->GetCurrentRunningScreen()) m_returnScreen = dashboard->GetCurrentRunningScreen()->Class();
    Slide(L"UIIConnect::CountryListScreen", UIKit::AnimationSlideLeft);
}

void AddNewProfileController::doSelectedIndex(unsigned int row) {
    UIKit::ListCtrlDataSource::doSelectedIndex(row);
    Toolkit::smart_ptr<CPControler> profiles = Controller();
    // Read before a branch fills m_country or m_operator and so raises the level.
    const int level = Level();
    if (level == 0 && row < m_countries.size()) {
        m_country = m_countries[row].second;
        if (profiles.IsValid()) profiles->GetOperators(m_country, m_operators);
        Slide(L"UIIConnect::OperatorListScreen", UIKit::AnimationSlideLeft);
    } else if (level == 1 && row < m_operators.size()) {
        m_operator = m_operators[row].second;
        if (profiles.IsValid()) profiles->GetProfiles(m_country, m_operator, m_profiles);
        Slide(L"UIIConnect::ProfileListScreen", UIKit::AnimationSlideLeft);
    } else if (level == 2 && row < m_profiles.size()) {
        // Choosing a profile ends the flow at once, without a further confirmation unless a stored
        // profile would be replaced.
        m_chosen = m_profiles[row];
        doFlush();
    }
}

void AddNewProfileController::doAddItem() {
    if (Level() != 0) return;
    m_chosen = Profile(new Connection::ConnectionProfile(Label("LB_ICONNECT_PROFILE_EDIT_NEWNAME")));
    m_editor = new EditProfileController(m_chosen);
    // The editor's doFlush picks its ending by this mode, so it is set before the screen can be
    // used.
    m_editor->SetEditProfileMode(EditProfileController::ModeNewProfile);
    m_editor->doMakeScreenAndDisplay(nullptr);
}

void AddNewProfileController::Adopt(Profile copy) {
    Toolkit::smart_ptr<CPControler> profiles = Controller();
    if (profiles.IsValid()) {
        Toolkit::smart_ptr<Devices::Device> device = SelectedDevice();
        // Saved (and announced) first; the default then finds it stored.
        profiles->SaveUserProfile(copy);
        // Unlike an edited profile, an adopted one becomes the default whatever the default was
        // before.
        if (device.IsValid()) profiles->SetDefaultProfile(device->GetImei(), device->GetImsi(), copy);
    }
}

void AddNewProfileController::doFlush() {
    // Copied so that `dismiss` works with these values even when it runs later, from the question.
    const TString<wchar_t> back = m_returnScreen;
    const UIKit::Animation animation = m_backAnimation;
    auto dismiss = [back, animation] {
        if (UIKit::IDashboard* dashboard = Dashboard()) dashboard->DismissToScreen(back, animation);
    };
    if (!m_chosen.IsValid()) {
        dismiss();
        return;
    }
    // The operator profile is read-only; the user's copy is not.
    const Connection::ConnectionProfile& p = *m_chosen;
    Profile copy(new Connection::ConnectionProfile(p.GetName(), p.GetOperator(), p.GetAPN(), p.GetUser(),
                                                   p.GetPassword(), p.GetDns(), p.GetSecondaryDns(), p.GetProxy(),
                                                   false));
    if (WouldOverwrite(*copy)) {
        // The function uses `this` for Adopt, so this controller must live until the question is
        // answered.
        m_question = new OverwriteQuestion(copy->GetName(), [this, copy, dismiss] {
            Adopt(copy);
            dismiss();
        });
        m_question->doMakeScreenAndDisplay(nullptr);
        return;
    }
    Adopt(copy);
    dismiss();
}

void AddNewProfileController::doRollback() {
    switch (Level()) {
        case 2:
            // Cleared before the slide, so that the list coming up asks for rows of the lower
            // level. m_operators is still filled and is not read again.
            m_operator.clear();
            Slide(L"UIIConnect::OperatorListScreen", UIKit::AnimationSlideRight);
            break;
        case 1:
            m_country.clear();
            Slide(L"UIIConnect::CountryListScreen", UIKit::AnimationSlideRight);
            break;
        default:
            if (UIKit::IDashboard* dashboard = Dashboard()) dashboard->DismissToScreen(m_returnScreen, m_backAnimation);
            break;
    }
}

// ---- DeleteProfileController

DeleteProfileController::DeleteProfileController(Profile profile, const TString<wchar_t>& title,
                                                 const TString<wchar_t>& text)
    : m_profile(profile) {
    m_title = title;
    m_status = text;
}

void DeleteProfileController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = Dashboard())
        dashboard->SlideToScreen(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void DeleteProfileController::doFlush() {
    if (m_profile.IsValid())
        if (Toolkit::smart_ptr<CPControler> profiles = Controller(); profiles.IsValid())
            profiles->DeleteUserProfile(m_profile);
    // Runs even if nothing could be deleted, so the question ends the same way in each case.
    IDelegate::doFlush();
}

}  // namespace UIIConnect
