/*
 * Finds out through a named mutex whether another run using the same name is under way, and holds
 * that mutex for the life of the object. An elevated run tries a private namespace bound to the
 * Administrators group first and falls back to the global name; other runs use the global name
 * directly. The constructor takes the mutex or notes that it is held, without waiting, and the
 * destructor gives back whatever was obtained.
 */
#include "SingleRun.h"

#include "framework/RunLog.h"
#include "framework/SystemDlls.h"

// The "Global\" prefix makes the name common to all sessions; without it each session would have
// its own mutex.
const char CSingleRun::kGlobalName[] = "Global\\VELMORA Fabrimo Update Run";

namespace {

// The administrators' namespace (its boundary's name and its prefix) and the
// mutex's name inside it.
const char kNamespace[] = "VELMORA Fabrimo Update";
// The part before the backslash must stay equal to kNamespace, the prefix under which the
// namespace is created or opened.
const char kNamespacedName[] = "VELMORA Fabrimo Update\\Run";

// The private-namespace functions, looked up in kernel32 (a known DLL) at run
// time: they are missing from systems without private namespaces.
struct NamespaceFunctions {
    using CreateBoundary = HANDLE WINAPI(LPCSTR, ULONG);
    using AddSid = BOOL WINAPI(HANDLE*, PSID);
    using Create = HANDLE WINAPI(LPSECURITY_ATTRIBUTES, LPVOID, LPCSTR);
    using Open = HANDLE WINAPI(LPVOID, LPCSTR);
    using Close = BOOLEAN WINAPI(HANDLE, ULONG);
    using DeleteBoundary = VOID WINAPI(HANDLE);

    // Must stay the first member: the initialisers below use it, and members are initialised in
    // order of declaration.
    HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    CreateBoundary* createBoundary =
        FindFunction<CreateBoundary>(kernel32, "CreateBoundaryDescriptorA");
    AddSid* addSid = FindFunction<AddSid>(kernel32, "AddSIDToBoundaryDescriptor");
    Create* create = FindFunction<Create>(kernel32, "CreatePrivateNamespaceA");
    Open* open = FindFunction<Open>(kernel32, "OpenPrivateNamespaceA");
    Close* close = FindFunction<Close>(kernel32, "ClosePrivateNamespace");
    DeleteBoundary* deleteBoundary =
        FindFunction<DeleteBoundary>(kernel32, "DeleteBoundaryDescriptor");

    bool Complete() const
    {
        return createBoundary && addSid && create && open && close && deleteBoundary;
    }
};

const NamespaceFunctions& Namespaces()
{
    static const NamespaceFunctions functions;
    return functions;
}

}  // namespace

CSingleRun::CSingleRun(bool elevated)
{
    const char* name = elevated && OpenAdminsNamespace() ? kNamespacedName : kGlobalName;
    // Created without initial ownership, so that a new mutex and an existing one are both claimed
    // by the wait below.
    m_hMutex = ::CreateMutexA(nullptr, FALSE, name);
    if (!m_hMutex) {
        RunLog("the run's mutex %s cannot be opened (error %lu)", name, ::GetLastError());
        return;
    }
    // A timeout of 0 only tests the mutex. An abandoned one also passes to this thread and must be
    // released like any other.
    switch (::WaitForSingleObject(m_hMutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a run that ended without releasing it
        m_bOwned = true;
        break;
    case WAIT_TIMEOUT:
        m_bHeldElsewhere = true;
        break;
    default:
        RunLog("the run's mutex %s cannot be taken (error %lu)", name, ::GetLastError());
    }
}

CSingleRun::~CSingleRun()
{
    // Windows lets only the owning thread release a mutex, so the object must be destroyed on the
    // thread that constructed it.
    if (m_bOwned) ::ReleaseMutex(m_hMutex);
    if (m_hMutex) ::CloseHandle(m_hMutex);
    // The flag 0 closes this handle without destroying the namespace.
    if (m_hNamespace) Namespaces().close(m_hNamespace, 0);
    if (m_hBoundary) Namespaces().deleteBoundary(m_hBoundary);
}

// On failure, handles already obtained stay in the members for the destructor to close.
bool CSingleRun::OpenAdminsNamespace()
{
    const NamespaceFunctions& functions = Namespaces();
    if (!functions.Complete()) {
        RunLog("the system has no private namespaces: the run's mutex is a global one");
        return false;
    }
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    m_hBoundary = functions.createBoundary(kNamespace, 0);
    // The group's SID must be in the boundary before the namespace is made; addSid takes the
    // handle's address because it may change the handle.
    if (m_hBoundary &&
        ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
        functions.addSid(&m_hBoundary, administrators)) {
        m_hNamespace = functions.create(nullptr, m_hBoundary, kNamespace);
        // Another run made it: it is opened, which again requires the group.
        if (!m_hNamespace && ::GetLastError() == ERROR_ALREADY_EXISTS)
            m_hNamespace = functions.open(m_hBoundary, kNamespace);
        if (m_hNamespace) return true;
    }
    RunLog("the administrators' private namespace cannot be made (error %lu): the run's mutex "
           "is a global one",
           ::GetLastError());
    return false;
}
