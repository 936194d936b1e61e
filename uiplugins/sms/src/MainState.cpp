#include "handset/Device.h"
#include "handset/DeviceManager.h"
#include "skinui/App.h"
#include "skinui/Appearance.h"
#include "skinui/DCControler.h"
#include "skinui/StateParameters.h"
#include "toolkit/Logger.h"
#include "toolkit/UTF8.h"
#include "Labels.h"
#include "smsui/Controllers.h"

namespace UISMS {

Toolkit::smart_ptr<MainStateController> MainStateController::s_pInstance;

void MainStateController::CreateInstance() {
    if (!s_pInstance.IsValid()) s_pInstance = new MainStateController();
}

void MainStateController::ReleaseInstance() { s_pInstance = Toolkit::smart_ptr<MainStateController>(); }

Toolkit::smart_ptr<MainStateController> MainStateController::GetInstance() { return s_pInstance; }

void AttachToAdapter(const Toolkit::smart_ptr<SmsController>& controller,
                     const Toolkit::smart_ptr<Messages::SmsEvent>& events, bool attach) {
    if (!controller.IsValid()) return;
    Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = controller->GetAdapter();
    if (!adapter.IsValid()) return;
    auto changes = controller.StaticCast<Data::IDataAsyncEvent<Messages::Sms>>();
    auto progress = controller.StaticCast<Data::IDataProgression<Messages::Sms>>();
    Toolkit::smart_ptr<Messages::SmsAdapter> inner = adapter->GetAdapter();
    if (attach) {
        adapter->AddListener(changes);
        adapter->AddListener(progress);
        if (inner.IsValid() && events.IsValid()) inner->AddListener(events);
    } else {
        adapter->RemoveListener(changes);
        adapter->RemoveListener(progress);
        if (inner.IsValid() && events.IsValid()) inner->RemoveListener(events);
    }
}

namespace {
Toolkit::smart_ptr<Messages::SmsEvent> EventsOf(const Toolkit::smart_ptr<SmsController>& controller) {
    Toolkit::smart_ptr<SMSThreadAdapterController> list = controller.DynamicCast<SMSThreadAdapterController>();
    if (list.IsValid()) return list.StaticCast<Messages::SmsEvent>();
    Toolkit::smart_ptr<EditSMSThreadController> view = controller.DynamicCast<EditSMSThreadController>();
    if (view.IsValid()) return view.StaticCast<Messages::SmsEvent>();
    return Toolkit::smart_ptr<Messages::SmsEvent>();
}
}  // namespace

void MainStateController::Start() {
    Toolkit::MutexLocker lock(m_mutex);
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    if (dc.IsValid() && s_pInstance.Get() == this) dc->Register(s_pInstance.StaticCast<Devices::DeviceEvent>());
}

void MainStateController::Stop() {
    std::list<std::pair<unsigned long long, Toolkit::smart_ptr<SmsController>>> gone;
    {
        Toolkit::MutexLocker lock(m_mutex);
        Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
        if (dc.IsValid() && s_pInstance.Get() == this) dc->Unregister(s_pInstance.StaticCast<Devices::DeviceEvent>());
        for (auto& entry : m_controllers) AttachToAdapter(entry.second, EventsOf(entry.second), false);
        gone.swap(m_controllers);
    }
    // The controllers' workers end outside the lock: a store callback in
    // progress may be waiting for it.
    for (auto& entry : gone) entry.second->StopWorker();
}

Toolkit::smart_ptr<Devices::Device> MainStateController::Fresh(const Devices::Device& device) {
    Toolkit::smart_ptr<Devices::DeviceManager> manager = Devices::DeviceManager::GetInstance();
    if (manager.IsValid()) {
        Toolkit::smart_ptr<Devices::Device> found = manager->GetDevice(device.GetImei());
        if (found.IsValid()) return found;
    }
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    return dc.IsValid() ? dc->GetDevice(device.GetImei()) : Toolkit::smart_ptr<Devices::Device>();
}

void MainStateController::OnDeviceFound(Devices::Device& device) { CreateController(Fresh(device)); }
void MainStateController::OnDeviceUpdated(Devices::Device& device) { CreateController(Fresh(device)); }

void MainStateController::OnDeviceLost(Devices::Device& device) {
    Toolkit::smart_ptr<Devices::Device> fresh = Fresh(device);
    if (fresh.IsValid()) {
        RemoveController(fresh);
        return;
    }
    // The device manager may have let go of it already: the IMEI is enough.
    Toolkit::smart_ptr<SmsController> gone;
    {
        Toolkit::MutexLocker lock(m_mutex);
        for (auto it = m_controllers.begin(); it != m_controllers.end(); ++it)
            if (it->first == device.GetImei()) {
                gone = it->second;
                AttachToAdapter(gone, EventsOf(gone), false);
                m_controllers.erase(it);
                break;
            }
    }
    if (!gone.IsValid()) return;
    UIKit::DataAdapterStatusEvent changed(UIKit::DataAdapterEvent::EVT_CONTROLER_CHANGED);
    DispatchEvent(changed);
}

Toolkit::smart_ptr<SmsController> MainStateController::GetController(Toolkit::smart_ptr<Devices::Device> device) {
    Toolkit::MutexLocker lock(m_mutex);
    if (!device.IsValid()) return Toolkit::smart_ptr<SmsController>();
    for (auto& entry : m_controllers)
        if (entry.first == device->GetImei()) return entry.second;
    return Toolkit::smart_ptr<SmsController>();
}

void MainStateController::CreateController(Toolkit::smart_ptr<Devices::Device> device) {
    if (!device.IsValid()) return;
    Toolkit::smart_ptr<SmsController> controller;
    {
        Toolkit::MutexLocker lock(m_mutex);
        for (auto& entry : m_controllers)
            if (entry.first == device->GetImei()) return;
        Toolkit::smart_ptr<Messages::PersistentSmsAdapters> adapters = Messages::PersistentSmsAdapters::GetInstance();
        if (!adapters.IsValid()) return;
        Toolkit::smart_ptr<Messages::PersistentSmsAdapter> adapter = adapters->GetAdapter(device);
        if (!adapter.IsValid()) return;
        Toolkit::smart_ptr<SMSThreadAdapterController> list(
            new SMSThreadAdapterController(device, adapter, L"UISMS::SMSListItemCtrl"));
        std::shared_ptr<FailedReplies>& failed = m_failedReplies[device->GetImei()];
        if (!failed) failed = list->GetFailedReplies();
        list->ShareFailedReplies(failed);
        controller = list.StaticCast<SmsController>();
        list->SetSelf(controller);
        list->SetDrafts(m_drafts);
        m_controllers.emplace_back(device->GetImei(), controller);
        AttachToAdapter(controller, list.StaticCast<Messages::SmsEvent>(), true);
        controller->AddOperation(SmsController::BeginAsyncProcess, SmsController::Items());
    }
    UIKit::DataAdapterStatusEvent changed(UIKit::DataAdapterEvent::EVT_CONTROLER_CHANGED);
    DispatchEvent(changed);
}

void MainStateController::RemoveController(Toolkit::smart_ptr<Devices::Device> device) {
    if (!device.IsValid()) return;
    {
        Toolkit::MutexLocker lock(m_mutex);
        auto it = m_controllers.begin();
        for (; it != m_controllers.end(); ++it)
            if (it->first == device->GetImei()) break;
        if (it == m_controllers.end()) return;
        AttachToAdapter(it->second, EventsOf(it->second), false);
        m_controllers.erase(it);
    }
    UIKit::DataAdapterStatusEvent changed(UIKit::DataAdapterEvent::EVT_CONTROLER_CHANGED);
    DispatchEvent(changed);
}

// ---- state -------------------------------------------------------------------------

MainState::MainState() : IState(L"SMS", L"SMS::MainState") {
    Toolkit::smart_ptr<UIKit::DCControler> dc = UIKit::DCControler::GetInstance();
    Toolkit::smart_ptr<MainStateController> main = MainStateController::GetInstance();
    if (!dc.IsValid() || !main.IsValid()) return;
    Toolkit::smart_ptr<Devices::Device> device = dc->GetSelectedDevice();
    if (!device.IsValid()) return;
    Toolkit::smart_ptr<SmsController> controller = main->GetController(device);
    if (controller.DynamicCast<SMSThreadAdapterController>().IsValid()) m_controller = controller;
}

bool MainState::Activate(bool visible, Toolkit::smart_ptr<UIKit::IStateParameter> parameter) {
    IState::Activate(visible, parameter);
    if (!visible || !m_controller.IsValid()) return true;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UISMS::SMSListScreen", UIKit::AnimationSlideLeft, m_controller.Get(),
                                 m_controller.Get());
    Toolkit::smart_ptr<UIKit::ContactSendSMSParameter> number = parameter.DynamicCast<UIKit::ContactSendSMSParameter>();
    if (number.IsValid())
        m_controller.DynamicCast<SMSThreadAdapterController>()->DoAddMessage(std::vector<W>{number->Number()});
    return true;
}

Toolkit::smart_ptr<UIKit::IState> TActivateMainState::DoTransition() {
    return Toolkit::smart_ptr<UIKit::IState>(new MainState());
}

// ---- delegates -----------------------------------------------------------------------

DeleteSMSController::DeleteSMSController(const W& title, const W& question, const std::vector<SmsHandle>& messages,
                                         SmsController* owner)
    : m_messages(messages), m_owner(owner) {
    m_title = title;
    m_status = question;
}

void DeleteSMSController::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::QuestionScreen", UIKit::AnimationSlideUp, this, nullptr);
}

void DeleteSMSController::doFlush() {
    if (m_owner) m_owner->AddOperation(SmsController::Clear, m_messages);
    IDelegate::doFlush();
}

SMSErrorDelegate::SMSErrorDelegate(Data::DataAdapterError error, SmsController::Operation failed, const W& reason)
    : m_error(error) {
    if (error == Data::DATA_ADAPTER_LOCAL_STORE_FAILED) {
        m_title = Str("LB_SMS_ERROR_WARNING");
        m_status = reason.empty() ? Str("LB_SMS_NOT_SAVED") : Str("LB_SMS_NOT_SAVED") + L" " + reason;
        return;
    }
    if (error == Data::DATA_ADAPTER_MEMORY_FULL) {
        m_title = Str("LB_SMS_ERROR_WARNING");
        m_status = Str("LB_SMS_MEMORY_FULL");
        return;
    }
    switch (failed) {
    case SmsController::Export:
        m_title = Str("LB_SMS_SEND_ERROR_TITLE");
        m_status = Str("LB_SMS_SEND_ERROR_DESC");
        break;
    case SmsController::Clear:
        m_title = Str("LB_SMS_DELETE_ERROR_TITLE");
        m_status = Str("LB_SMS_DELETE_ERROR_DESC");
        break;
    default:
        m_title = Str("LB_SMS_ERROR_WARNING");
        m_status = Str("LB_SMS_WATCH_ERROR_DESC");
        break;
    }
}

void SMSErrorDelegate::NameConversation(const W& name) {
    W named = Str("LB_SMS_SEND_ERROR_TO") + L" " + name + L".";
    // A cause of its own (a full memory) stays, after the name.
    if (m_status != Str("LB_SMS_SEND_ERROR_DESC")) named += W(L"\n\n") + m_status;
    m_status = named;
}

void SMSErrorDelegate::AddStoreNotice(const W& reason) {
    m_status += W(L"\n\n") + Str("LB_SMS_NOT_SAVED");
    if (!reason.empty()) m_status += W(L" ") + reason;
}

void SMSErrorDelegate::doMakeScreenAndDisplay(UIKit::IDataSource*) {
    // What the user was told, for a report on the modem's refusals.
    TK_LOG(1, L"SMSErrorDelegate: " << m_title << L": " << m_status << L" (error " << static_cast<int>(m_error) << L")");
    m_backAnimation = UIKit::AnimationSlideDown;
    if (UIKit::IDashboard* dashboard = UIKit::App::GetDashboardInstance())
        dashboard->SlideToScreen(L"UICommonCtrls::ErrorScreen", UIKit::AnimationSlideUp, this, nullptr);
}

}  // namespace UISMS
