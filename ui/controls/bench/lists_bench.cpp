// The skinned list from the sample pack under a real display: the time to
// populate and paint 1,000 rows, to scroll them from the top to the bottom
// one step at a time with a paint per step, and the resident memory after
// repeated populate/clear cycles.
//
//   scripts/with-xvfb.sh lists_bench [rows] [cycles]   (default 1000 and 100)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>

#include "skinui/Appearance.h"
#include "skinui/CtrlDescriptors.h"
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/ListCtrl.h"
#include "skinui/TemplateManager.h"
#include "skinui/VScrollBar.h"
#include "skinui/VScrollCtrl.h"
#include "skinui/XMLLoader.h"
#include "testsupport/GuiTest.h"
#include "testsupport/ScopedPaths.h"
#include "testsupport/TestEnv.h"
#include "toolkit/PathManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The second field of statm is the resident size in pages: with 4096-byte pages, 2500 pages give
// 2500 * 4 = 10000 KiB. If the file cannot be read the result is 0.
long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Makes up its rows from a fixed count, so the timings contain no data access. The key given to
// the base names the template the rows are made from.
class Rows : public UIKit::ListCtrlDataSource {
public:
    explicit Rows(unsigned int n) : UIKit::ListCtrlDataSource(UIKit::ListCtrl::kRowTemplateKey), m_count(n) {}
    unsigned int getRowCount() override { return m_count; }
    // Labels follow the zero-based index, so 1000 rows run from "Row 0" to "Row 999".
    void decorateItemAtRowIndex(unsigned int& row, UIKit::Control& item) override {
        item.SetControlLabel(TString<wchar_t>(L"Row " + std::to_wstring(row)));
    }

private:
    unsigned int m_count;
};

// Refresh only marks the window dirty; Update paints it at once and the pending events are then
// handled, so the painting falls inside the caller's timed span.
void Paint(wxWindow* w) {
    w->Refresh();
    w->Update();
    TestSupport::ProcessEvents();
}

}  // namespace

// Starts the toolkit by hand, builds one list from the skin's templates, then measures populating,
// scrolling and repeated clearing in that order. Setup failures exit with 2.
int main(int argc, char** argv) {
    const unsigned int rows = argc > 1 ? static_cast<unsigned int>(atoi(argv[1])) : 1000;
    const int cycles = argc > 2 ? atoi(argv[2]) : 100;
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "no display: run under scripts/with-xvfb.sh\n");
        return 2;
    }
    // These settings have to be in place before wxEntryStart, because GTK reads them while it
    // initialises. A scale of 1 keeps the window at its nominal pixel size.
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GDK_SCALE", "1", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    TestSupport::ScopedHome home;
    TestSupport::TempDir runtime("xdg-runtime");
    setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    wxApp::SetInstance(new wxApp());
    // A count of 1 hides the benchmark's own row and cycle arguments from the toolkit.
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 2;
    wxTheApp->CallOnInit();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
    auto* loop = new wxEventLoop();
    // No main loop runs here; the activator makes this loop the current one so that events can be
    // processed on demand.
    auto* active = new wxEventLoopActivator(loop);
    {
        // Everything in this block is destroyed before wxEntryCleanup shuts the toolkit down.
        TestSupport::ScopedPaths paths;
        Toolkit::PathManager::GetInstance()->SetApplicationAppearancesPath(
            TString<wchar_t>(wxString(MD_SAMPLE_PACK_DIR).ToStdWstring()));
        UIKit::Appearance::CmdLine_OptionAppearance = L"standard";
        UIKit::Appearance::CreateInstance();
        if (!UIKit::Appearance::GetInstance()->Init()) return 2;
        UIKit::CtrlFactory::CreateInstance();
        auto factory = UIKit::CtrlFactory::GetInstance();
        UIKit::RegisterBuiltinGenerators(*factory);
        UIKit::XMLLoader loader;
        if (!loader.LoadFromAppearance(L"dashboard")) return 2;
        std::vector<Toolkit::smart_ptr<UIKit::XMLNode>> sections;
        loader.GetNodes(sections, "Template");
        if (sections.empty()) return 2;
        UIKit::XMLLoader templates(sections[0]);
        auto rowDescriptor = factory->CreateDescriptor(templates.GetNode("Control", "name", "ListItem"));
        auto listDescriptor = factory->CreateDescriptor(templates.GetNode("Control", "name", "List"));
        UIKit::TemplateManager::CreateInstance();
        // Rows names its template only by key, so the row descriptor goes to the template manager,
        // while the list is created directly from its own descriptor.
        UIKit::TemplateManager::GetInstance()->Add(rowDescriptor);

        auto* top = new wxFrame(nullptr, wxID_ANY, "lists", wxPoint(0, 0), wxSize(400, 408), wxBORDER_NONE);
        auto* list = dynamic_cast<UIKit::ListCtrl*>(factory->CreateControl(listDescriptor, top, 7001));
        if (!list) return 2;
        top->Show();
        TestSupport::WaitForGui([&] { return top->IsShownOnScreen(); });
        // Showing and first painting the window happen before the clock starts, so the populate
        // figure leaves them out.
        Paint(top);

        // Has to outlive the cycles below, which populate the list again without setting a source.
        Rows content(rows);
        auto t0 = Clock::now();
        list->SetDataSource(&content);
        Paint(list);
        const double populate = Ms(Clock::now() - t0);

        UIKit::VScrollBar* bar = list->GetScrollCtrl() ? list->GetScrollCtrl()->GetScrollBar() : nullptr;
        int steps = 0;
        double scroll = 0;
        if (bar) {
            t0 = Clock::now();
            // A value the offset does not start with, so the loop is entered. It ends once a step
            // no longer moves the list: offsets 0, 20, 40 with 40 as the limit count three steps,
            // the last without movement. The cap of 100000 bounds the loop in any case.
            unsigned int last = ~0u;
            while (list->GetScrollOffset() != last && steps < 100000) {
                last = list->GetScrollOffset();
                bar->OnDown();
                Paint(list);
                ++steps;
            }
            scroll = Ms(Clock::now() - t0);
        }
        printf("rows: %u, content %u px, list 400x408\n", list->GetItemCount(), list->GetContentHeight());
        printf("populate + paint: %.1f ms\n", populate);
        printf("scroll top to bottom: %.1f ms in %d steps (%.2f ms per step, each painted), offset %u\n", scroll,
               steps, steps ? scroll / steps : 0.0, list->GetScrollOffset());

        // Emptied first, so that the first cycle starts from a cleared list like the later ones.
        list->RemoveAllItems();
        Paint(list);
        long firstCycle = 0;
        t0 = Clock::now();
        for (int c = 0; c < cycles; ++c) {
            list->Populate();
            Paint(list);
            list->RemoveAllItems();
            TestSupport::ProcessEvents();  // destroyed rows go at idle time
            // The baseline is taken after one full cycle, so memory allocated once and kept is not
            // counted as growth. With 100 cycles the growth covers the other 99.
            if (c == 0) firstCycle = RssKiB();
        }
        const double cycleMs = Ms(Clock::now() - t0);
        const long after = RssKiB();
        printf("populate/clear cycles: %d in %.0f ms; RSS after the first %ld KiB, after the last %ld KiB, "
               "growth %ld KiB\n",
               cycles, cycleMs, firstCycle, after, after - firstCycle);

        // Destroying a frame is deferred until events are processed, so they are run here, before
        // the shared instances its controls came from are released in reverse order of creation.
        top->Destroy();
        TestSupport::ProcessEvents();
        UIKit::TemplateManager::ReleaseInstance();
        UIKit::CtrlFactory::ReleaseInstance();
        UIKit::Appearance::ReleaseInstance();
    }
    // The activator goes first, because its destructor restores the previously active loop while
    // this one still exists.
    delete active;
    delete loop;
    wxEntryCleanup();
    return 0;
}
