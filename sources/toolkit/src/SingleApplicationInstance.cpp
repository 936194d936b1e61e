#include "toolkit/SingleApplicationInstance.h"

#include <wx/string.h>
#include <wx/snglinst.h>

#include "toolkit/InstanceSlot.h"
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

SingleApplicationInstance::~SingleApplicationInstance() = default;

void SingleApplicationInstance::Take() {
    m_checker.reset();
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
