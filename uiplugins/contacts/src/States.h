#pragma once

#include "phonebook/Contact.h"
#include "recbase/DataAdapter.h"
#include "skinui/IState.h"

namespace UIIContact {

// The contacts feature: the list when the selected device's contacts are
// loaded, else the screen that loads them. A number handed over by another
// plug-in waits there to be saved.
class MainState : public UIKit::IState, public Data::IDataProgression<Contacts::Contact> {
public:
    MainState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
    bool Deactivate() override;
};

class ContactListState : public UIKit::IState {
public:
    ContactListState();
    bool Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) override;
};

class TActivateMainState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new MainState());
    }
};

class TActivateContactListState : public UIKit::ITransition {
public:
    Toolkit::smart_ptr<UIKit::IState> DoTransition() override {
        return Toolkit::smart_ptr<UIKit::IState>(new ContactListState());
    }
};

}  // namespace UIIContact
