// The conversation list with 300 messages in 60 conversations: time to the
// first paint of the list screen and to the complete list; then scrolling a
// conversation of 200 messages step by step, with the longest step (each one
// painted as the list repaints what it moved) against the 50 ms the GUI
// thread may be held. Prints figures; run under scripts/with-xvfb.sh.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "skinui/Appearance.h"
#include "skinui/BuiltinControls.h"
#include "skinui/CtrlFactory.h"
#include "skinui/ListCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"
#include "smsui/Plugin.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/LibModule.h"
#include "toolkit/PathManager.h"

namespace {

using Clock = std::chrono::steady_clock;
// A floating-point duration keeps the fraction: 1500 microseconds give 1.5, not 1.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
// Processor time of the whole process, which a busy machine inflates less
// than the time on the clock.
double CpuMs() { return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Refresh marks the whole window stale and Update paints it before returning, so a clock read
// after this call includes the painting and not just the request for it.
void Paint(wxWindow* w) {
    w->Refresh();
    w->Update();
    TestSupport::ProcessEvents();
}

// What the step itself made stale, painted and done with: the list repaints
// the rows it moved; painting all of it again is no part of a step.
void Settle(wxWindow* w) {
    w->Update();
    TestSupport::ProcessEvents();
}

// The number identifies the conversation: 5 gives +33610000005, and equal arguments always give
// the same number, which is what puts messages in one thread.
UISMS::SmsHandle Message(unsigned conversation, unsigned i) {
    wchar_t number[32];
    swprintf(number, 32, L"+336%08u", 10000000u + conversation);
    auto sms = Messages::Sms::Create(number, L"Message " + std::to_wstring(i) + L" of a conversation, long enough to wrap.",
                                     Messages::PDU_MEMORY_NONE, false, Encoding::MessageClass::NoClass);
    // The remainders keep each field valid, with days stopping at 28 so that they exist in every
    // month. For i = 1000 this is 21 May 2024, 16:40. Dates do not rise with i: 11 falls in
    // December and 12 in January.
    sms->SetMessageDate(Toolkit::DateTime(2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0));
    return sms;
}

// Gives null when the control made is not a screen, so callers check the result before use.
UIKit::ScreenCtrl* MakeScreen(const wchar_t* key, wxWindow* parent) {
    auto descriptor = UIKit::TemplateManager::GetInstance()->Get(key);
    return dynamic_cast<UIKit::ScreenCtrl*>(UIKit::CtrlFactory::GetInstance()->CreateControl(descriptor, parent, -1));
}

}  // namespace

// Returns 2 when the set-up or a screen fails. A figure over its target is only printed and still
// ends with 0.
int main(int, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "no display: run under scripts/with-xvfb.sh\n");
        return 2;
    }
    // GTK reads these when it starts, so they have to be set before wxEntryStart.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    TestSupport::ScopedHome home;
    TestSupport::TempDir runtime("xdg-runtime");
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    // wxEntryStart uses an application object that is already set, and wxEntryCleanup deletes it
    // at the end.
    wxApp::SetInstance(new wxApp());
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 2;
    wxTheApp->CallOnInit();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    // The application's own main loop is never run, so a loop is made and activated by hand for
    // event processing to work with.
    auto* loop = new wxEventLoop();
    auto* active = new wxEventLoopActivator(loop);
    {
        // The inner block ends the life of the paths and of the smart pointers before the event
        // loop and wxWidgets are taken down.
        TestSupport::ScopedPaths paths;
        Toolkit::LibModuleManager::GetInstance()->Initialize(false);
        Toolkit::PathManager::GetInstance()->SetApplicationAppearancesPath(
            TString<wchar_t>(wxString(MD_SAMPLE_PACK_DIR).ToStdWstring()));
        UIKit::Appearance::CmdLine_OptionAppearance = L"standard";
        if (!UIKit::Appearance::GetInstance()->Init()) return 2;
        UIKit::RegisterBuiltinGenerators(*UIKit::CtrlFactory::GetInstance());
        UISMS::MainStateController::CreateInstance();
        Toolkit::smart_ptr<UISMS::SMS> plugin(new UISMS::SMS());
        if (!plugin->Activate()) return 2;

        auto* top = new wxFrame(nullptr, wxID_ANY, "sms", wxPoint(0, 0), wxSize(400, 408), wxBORDER_NONE);
        top->Show();
        TestSupport::WaitForGui([&] { return top->IsShownOnScreen(); });

        // With neither a device nor a stored-message adapter, the controller holds just what
        // OnDataCreated hands it below.
        Toolkit::smart_ptr<UISMS::SMSThreadAdapterController> controller(new UISMS::SMSThreadAdapterController(
            Toolkit::smart_ptr<Devices::Device>(), Toolkit::smart_ptr<Messages::PersistentSmsAdapter>(),
            L"UISMS::SMSListItemCtrl"));
        // Five messages for each conversation: number 7 gets i = 7, 67, 127, 187 and 247.
        for (unsigned i = 0; i < 300; ++i) controller->OnDataCreated(Message(i % 60, i));

        UIKit::ScreenCtrl* listScreen = MakeScreen(L"UISMS::SMSListScreen", top);
        if (!listScreen) return 2;
        auto* list = dynamic_cast<UIKit::ListCtrl*>(wxWindow::FindWindowByName("List", listScreen));
        // The clock starts once the messages are loaded and the screen is built, so the figures
        // cover attaching the data, filling the list and painting.
        auto t0 = Clock::now();
        double c0 = CpuMs();
        listScreen->SetDelegate(controller.Get());
        listScreen->SetDataSource(controller.Get());
        listScreen->Show(true);
        Paint(listScreen);
        const double firstPaint = Ms(Clock::now() - t0);
        // The outcome of the wait is not checked: after a minute without 60 rows the figures are
        // printed all the same, and the printed conversation count tells how far the list got.
        TestSupport::WaitForGui([&] { return list && list->IsShown() && list->GetItemCount() == 60; },
                                std::chrono::milliseconds(60000));
        Paint(listScreen);
        const double complete = Ms(Clock::now() - t0);
        const double completeCpu = CpuMs() - c0;
        printf("conversation list: 300 messages in %u conversations\n", list ? list->GetItemCount() : 0);
        printf("  first paint of the screen: %.1f ms\n", firstPaint);
        printf("  complete list shown and painted: %.1f ms (target 300 ms), processor %.1f ms\n", complete, completeCpu);
        listScreen->Hide();

        // One conversation of 200 messages.
        for (unsigned i = 0; i < 200; ++i) controller->OnDataCreated(Message(99, 1000 + i));
        // Conversation 99 lies outside the 0 to 59 used above, so its thread holds these 200
        // messages alone. The text must match what Message writes for 99: 10000000 + 99 after the
        // prefix.
        const unsigned slot = controller->FindThread(L"+33610000099");
        Toolkit::smart_ptr<UISMS::EditSMSThreadController> view(
            new UISMS::EditSMSThreadController(controller->ThreadAt(slot), controller.Get()));
        UIKit::ScreenCtrl* conversation = MakeScreen(L"UISMS::SMSThreadEditScreen", top);
        if (!conversation) return 2;
        auto* bubbles = dynamic_cast<UIKit::ListCtrl*>(wxWindow::FindWindowByName("List", conversation));
        t0 = Clock::now();
        c0 = CpuMs();
        conversation->SetDelegate(view.Get());
        conversation->SetDataSource(view.Get());
        conversation->Show(true);
        Paint(conversation);
        TestSupport::WaitForGui([&] { return bubbles && bubbles->GetItemCount() == 200; });
        Paint(conversation);
        const double open = Ms(Clock::now() - t0);
        const double openCpu = CpuMs() - c0;
        // Null if the list, its scroll control or its bar is missing. The loop is then skipped and
        // the report shows 0 steps.
        UIKit::VScrollBar* bar = bubbles && bubbles->GetScrollCtrl() ? bubbles->GetScrollCtrl()->GetScrollBar() : nullptr;
        double longest = 0, total = 0;
        int steps = 0;
        if (bar) {
            // A start value no real offset is expected to have, so that the first comparison does
            // not end the loop.
            unsigned int last = ~0u;
            // Stops when a step leaves the offset where it was. With offsets 0, 40, 80, 80 that
            // makes three steps, and the last, which moved nothing, still counts in the average.
            // The cap ends a list that never settles.
            while (bubbles->GetScrollOffset() != last && steps < 100000) {
                last = bubbles->GetScrollOffset();
                auto s0 = Clock::now();
                bar->OnDown();
                Settle(bubbles);
                const double step = Ms(Clock::now() - s0);
                longest = std::max(longest, step);
                total += step;
                ++steps;
            }
        }
        printf("conversation of %u messages: opened and painted in %.1f ms (processor %.1f ms), content %u px\n",
               bubbles ? bubbles->GetItemCount() : 0, open, openCpu, bubbles ? bubbles->GetContentHeight() : 0);
        printf("  scrolling top to bottom: %d steps, %.2f ms per step on average, longest %.1f ms (target 50 ms)\n",
               steps, steps ? total / steps : 0.0, longest);

        // The screens hold plain pointers to the controllers, so they are detached first, while
        // both sides still exist.
        conversation->SetDelegate(nullptr);
        conversation->SetDataSource(nullptr);
        listScreen->SetDelegate(nullptr);
        listScreen->SetDataSource(nullptr);
        top->Destroy();
        // Destroy on a top-level window is deferred, and handling events here lets the deletion
        // happen before the controllers go.
        TestSupport::ProcessEvents();
        // Both workers are stopped before either controller is released. The view goes first
        // because it was built with a plain pointer to the list's controller.
        view->StopWorker();
        controller->StopWorker();
        view = Toolkit::smart_ptr<UISMS::EditSMSThreadController>();
        controller = Toolkit::smart_ptr<UISMS::SMSThreadAdapterController>();
        plugin->Deactivate();
        plugin = Toolkit::smart_ptr<UISMS::SMS>();
        UISMS::MainStateController::ReleaseInstance();
        Toolkit::LibModuleManager::GetInstance()->Release(false);
    }
    // The activator refers to the loop and puts the previous one back when deleted, so it has to
    // go before the loop.
    delete active;
    delete loop;
    wxEntryCleanup();
    return 0;
}
