#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "connmgr/ConnectionProfile.h"
#include "skinui/IDataSource.h"
#include "skinui/IDelegate.h"
#include "skinui/ListCtrlDelegate.h"
#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace UIIConnect {

// Equal in every field a user profile stores.
bool SameProfile(const Connection::ConnectionProfile& a, const Connection::ConnectionProfile& b);

// Asks on the common question screen whether a user profile of the same name
// may be replaced; Yes runs the save it stands for, No goes back to the
// screen it was asked over and saves nothing.
class OverwriteQuestion : public UIKit::IDelegate {
public:
    OverwriteQuestion(const TString<wchar_t>& name, std::function<void()> save);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    std::function<void()> m_save;
};

// The profile edit screen's controller: a working copy for the screen's
// panel, written back into the profile and saved on OK.
class EditProfileController : public UIKit::IDelegate {
public:
    enum EditProfileMode { ModeFirstProfile = 1, ModeNewProfile = 2, ModeExisting = 3 };

    explicit EditProfileController(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    ~EditProfileController() override;

    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    virtual bool AllowCancel() const { return true; }

    void SetEditProfileMode(EditProfileMode mode) { m_editMode = mode; }
    EditProfileMode GetEditMode() const { return m_editMode; }
    Toolkit::smart_ptr<Connection::ConnectionProfile> GetProfile() const { return m_workingCopy; }
    bool IsNewProfile() const { return m_editMode != ModeExisting; }

    // The question asked before a new profile replaces a user profile of its
    // name; null when none was asked.
    Toolkit::smart_ptr<OverwriteQuestion> GetQuestion() const { return m_question; }

protected:
    void SetProfile(Toolkit::smart_ptr<Connection::ConnectionProfile> profile);
    // Stores the edited profile and makes it the default where it must be;
    // then `done` (the navigation) runs. A new profile that would replace a
    // different user profile of its name asks first.
    void Save(std::function<void()> done);

    Toolkit::smart_ptr<Connection::ConnectionProfile> m_profile;
    Toolkit::smart_ptr<Connection::ConnectionProfile> m_workingCopy;
    EditProfileMode m_editMode = ModeExisting;
    Toolkit::smart_ptr<OverwriteQuestion> m_question;
};

// Country, operator and profile lists of the operator database: adopts the
// chosen operator profile as a user profile and the modem's default, or
// starts a blank profile from the country screen's add button.
class AddNewProfileController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    using Pairs = std::vector<std::pair<TString<wchar_t>, TString<wchar_t>>>;

    AddNewProfileController();
    ~AddNewProfileController() override;

    void doFlush() override;
    void doRollback() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;
    bool shouldRefresh() override;
    bool shouldSortAtIndex(unsigned int& start, bool& ascending) override;
    void doSelectedIndex(unsigned int row) override;
    unsigned int getRowCount() override;
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doAddItem() override;

    // 0 country, 1 operator, 2 profile.
    int Level() const;
    TString<wchar_t> RowLabel(unsigned int row) const;
    // The country or operator code of a row, or the profile's name.
    TString<wchar_t> RowKey(unsigned int row) const;
    Toolkit::smart_ptr<EditProfileController> GetEditor() const { return m_editor; }
    Toolkit::smart_ptr<Connection::ConnectionProfile> GetChosen() const { return m_chosen; }
    Toolkit::smart_ptr<OverwriteQuestion> GetQuestion() const { return m_question; }

private:
    void Slide(const wchar_t* screen, UIKit::Animation animation);
    void Adopt(Toolkit::smart_ptr<Connection::ConnectionProfile> copy);

    Pairs m_countries;
    TString<wchar_t> m_country;
    Pairs m_operators;
    TString<wchar_t> m_operator;
    std::vector<Toolkit::smart_ptr<Connection::ConnectionProfile>> m_profiles;
    Toolkit::smart_ptr<Connection::ConnectionProfile> m_chosen;
    TString<wchar_t> m_returnScreen;
    Toolkit::smart_ptr<EditProfileController> m_editor;
    Toolkit::smart_ptr<OverwriteQuestion> m_question;
};

// The delete question; Yes deletes the profile.
class DeleteProfileController : public UIKit::IDelegate {
public:
    DeleteProfileController(Toolkit::smart_ptr<Connection::ConnectionProfile> profile, const TString<wchar_t>& title,
                            const TString<wchar_t>& text);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* dataSource) override;

private:
    Toolkit::smart_ptr<Connection::ConnectionProfile> m_profile;
};

}  // namespace UIIConnect
