/*
 * Declares the objects behind the settings lists and the change of language. The main and the
 * languages controllers are delegate and data source of a list at once: the list asks them for a
 * row count, which is the size of the vector they hold, and has them decorate and select rows by
 * index. The main list is tied to a state and a transition. The language change has an event type
 * of its own and a restart question that keeps a pointer to the delegate that asked.
 */
#pragma once

// The main settings list and state, the languages and About screens.

#include <utility>
#include <vector>

#include "CommonScreen.h"

#include "skinui/IState.h"
#include "skinui/ListCtrl.h"
#include "skinui/ListCtrlDelegate.h"
#include "skinui/Plugin.h"

namespace UICommonCtrls {

class MainSettingsController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    using Entries = UIKit::Plugin::SettingEntries;
    MainSettingsController();
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    // Counted afresh from m_entries on each call, so no second count has to be kept in step when
    // the entries change.
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_entries.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    // Gives a reference into the controller: it is valid while the controller lives and follows
    // later changes of m_entries. Copy it to keep a snapshot.
    const Entries& GetEntries() const { return m_entries; }
    // The rows of the plug-ins' entries, plug-in by plug-in: entries whose
    // list would be empty are left out, entries with id 0 come last.
    static Entries Gather(const std::vector<Entries>& perPlugin);
private:
    Entries m_entries;
};

class MainSettingState : public UIKit::IState {
public:
    MainSettingState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
private:
    // Delegates are handed to the dashboard as plain pointers, which keep nothing alive; this
    // member does that for the controller.
    Toolkit::smart_ptr<MainSettingsController> m_controller;
};

class TActivateMainSettingState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override;
};

// ---- Languages and restart question ----------------------------------------------

class ItemLanguagesController : public UIKit::IDelegate {
public:
    ItemLanguagesController(W culture, W name) : m_culture(std::move(culture)), m_name(std::move(name)) {}
    W Culture() const { return m_culture; }
    W Name() const { return m_name; }
private:
    W m_culture;
    W m_name;
};

class ReStartQuestionDelegate;

class LanguagesController : public UIKit::ListCtrlDelegate, public UIKit::ListCtrlDataSource {
public:
    static const wxEventTypeTag<wxCommandEvent> EVT_LANGUAGE_CHANGED;
    LanguagesController();
    // Defined out of line: at this point ReStartQuestionDelegate is only declared, and destroying
    // m_question may need the complete type.
    ~LanguagesController() override;
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
    bool shouldRefresh() override { return true; }
    bool shouldSelectIndex(unsigned int& row) override;
    bool shouldSortAtIndex(unsigned int& firstRow, bool& ascending) override;
    unsigned int getRowCount() override { return static_cast<unsigned int>(m_rows.size()); }
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override;
    void doSelectedIndex(unsigned int row) override;
    void ApplyChange();
    W GetNewCulture() const { return m_newCulture; }
private:
    UIKit::Plugin::SettingEntries m_rows;
    Toolkit::smart_ptr<ReStartQuestionDelegate> m_question;
    W m_newCulture;
};

class ReStartQuestionDelegate : public UIKit::IDelegate {
public:
    enum ReStartCase { ReStartLanguageChanged = 0 };
    ReStartQuestionDelegate(ReStartCase restartCase, UIKit::IDelegate* caller);
    void doFlush() override;
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
private:
    ReStartCase m_case;
    // A plain pointer that does not own the delegate, so the caller has to outlive its use by the
    // question.
    UIKit::IDelegate* m_caller;
};

class LanguagesScreen : public CommonScreen {
public:
    LanguagesScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    void OnLanguageChanged(wxCommandEvent& e);
private:
    UIKit::ListCtrl* m_list = nullptr;
};

// ---- About -------------------------------------------------------------------------

class AboutSettingsController : public UIKit::ListCtrlDelegate {
public:
    void doMakeScreenAndDisplay(UIKit::IDataSource* source) override;
};

class AboutScreen : public CommonScreen {
public:
    AboutScreen(wxWindow* parent, int id, const wxRect& rect);
    bool LoadDescriptor(Toolkit::smart_ptr<UIKit::BaseCtrlDescriptor> descriptor) override;
    bool Show(bool show = true) override;

private:
    void ShowRevision();
};

}  // namespace UICommonCtrls
