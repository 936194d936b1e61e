// The floor the dashboard's start, idle cost and memory are compared with: a
// bare wx program of the same toolkit showing a frame of the dashboard's size
// and style, centred, with one panel drawing one picture of the pack.
//   dashboard_floor PNG
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

namespace {

class FloorApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 2) return false;
        wxImage::AddHandler(new wxPNGHandler);
        wxImage image(argv[1], wxBITMAP_TYPE_PNG);
        if (!image.IsOk()) return false;
        m_bitmap = wxBitmap(image);
        const long style =
            wxCAPTION | wxBORDER_SIMPLE | wxCLIP_CHILDREN | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "floor", wxDefaultPosition, wxDefaultSize, style);
        auto* panel = new wxPanel(frame);
        panel->SetBackgroundStyle(wxBG_STYLE_PAINT);
        panel->Bind(wxEVT_PAINT, [this, panel](wxPaintEvent&) {
            wxPaintDC dc(panel);
            dc.DrawBitmap(m_bitmap, 0, 0);
        });
        frame->SetClientSize(400, 580);
        frame->Centre(wxBOTH);
        frame->Show();
        if (frame->GetClientSize() != wxSize(400, 580)) {
            frame->SetClientSize(400, 580);
            frame->Centre(wxBOTH);
        }
        return true;
    }

private:
    wxBitmap m_bitmap;
};

}  // namespace

wxIMPLEMENT_APP(FloorApp);
