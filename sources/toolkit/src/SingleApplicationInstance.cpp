#include "toolkit/SingleApplicationInstance.h"

#include <sys/stat.h>

#include <cerrno>

#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/string.h>
#include <wx/utils.h>

#include "toolkit/InstanceSlot.h"
#include "toolkit/Logger.h"
#include "toolkit/PathManager.h"

namespace Toolkit {

smart_ptr<SingleApplicationInstance>* SingleApplicationInstance::s_pInstance = nullptr;

namespace {
TString<wchar_t> UniqueName() {
    smart_ptr<PathManager> paths = PathManager::GetInstance();
    return paths.IsValid() ? paths->GetApplicationUniqueName() : TString<wchar_t>();
}
}  // namespace

void SingleApplicationInstance::CreateInstance() {
    if (!IsInstalled(s_pInstance))
        InstallInstance(s_pInstance, new smart_ptr<SingleApplicationInstance>(new SingleApplicationInstance()));
}

void SingleApplicationInstance::ReleaseInstance() { delete TakeInstance(s_pInstance); }

smart_ptr<SingleApplicationInstance> SingleApplicationInstance::GetInstance() { return CopyInstance(s_pInstance); }

SingleApplicationInstance::SingleApplicationInstance() : SingleApplicationInstance(UniqueName()) {}

SingleApplicationInstance::SingleApplicationInstance(const TString<wchar_t>& name, const TString<wchar_t>& directory)
    : m_name(name), m_directory(directory) {
    Take();
}

SingleApplicationInstance::~SingleApplicationInstance() { Give(); }

// The lock is given back as wx gives it, but a lock file already gone (a
// cleaner, a home folder mounted again) is only noted: wx calls it an error,
// and at the end of a run nothing is left to mend.
void SingleApplicationInstance::Give() {
    if (!m_checker) return;
    if (!m_anotherRunning && !m_name.empty()) {
        const wxString path = (m_directory.empty() ? wxGetHomeDir() : wxString(m_directory)) + L"/" + wxString(m_name);
        struct stat st;
        if (lstat(path.fn_str(), &st) != 0 && errno == ENOENT) {
            TK_LOG(2, L"The single-instance lock file was already gone: " << TString<wchar_t>(path.ToStdWstring()));
            wxLogNull quiet;
            m_checker.reset();
            return;
        }
    }
    m_checker.reset();
}

void SingleApplicationInstance::Take() {
    Give();
    m_anotherRunning = false;
    if (m_name.empty()) return;  // no paths: nothing to lock
    m_checker.reset(new wxSingleInstanceChecker());
    if (m_checker->Create(wxString(m_name), wxString(m_directory)))
        m_anotherRunning = m_checker->IsAnotherRunning();
}

bool SingleApplicationInstance::IsAlreadyRunning() const { return m_anotherRunning; }

bool SingleApplicationInstance::TryAcquire() {
    if (m_anotherRunning) Take();
    return !m_anotherRunning;
}

}  // namespace Toolkit
