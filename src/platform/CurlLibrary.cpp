/*
 * Loads the HTTP library with dlopen on the first call that needs it, checks its version and
 * protocols, looks up the functions the client calls into a CurlLibrary, and sets the library up.
 * Each outcome is kept per file name under one mutex, whether usable or with a CurlLibraryProblem
 * holding a user text and a log detail, so each file is loaded at most once. curlLibrary() and
 * curlLibraryProblem() both go through currentLibrary(), which loads the current file on demand.
 * useCurlLibraryFile() only changes which file later calls look at.
 */
#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace platform {

namespace {

// The library's own name on this platform: the OpenSSL flavour, whose verification results the client reads.
constexpr const char* kLibraryFile = "libcurl.so.4";

// The oldest version that knows every function and setting the client uses (the build asks for the same). The
// newest of them: CURLOPT_QUICK_EXIT (7.87), CURLOPT_PROTOCOLS_STR (7.85), CURLOPT_PREREQFUNCTION (7.80),
// CURLOPT_CAINFO_BLOB (7.77), curl_easy_option_by_id (7.73), curl_multi_poll (7.66).
constexpr unsigned kOldestVersion = CORVANE_CURL_OLDEST_NUM;
// The same oldest version as text, for the messages; the check itself compares kOldestVersion.
constexpr const char* kOldestVersionText = CORVANE_CURL_OLDEST;
// The decltype pointer types in CurlLibrary come from these headers, so they must be at least as
// new as the oldest library accepted.
static_assert(LIBCURL_VERSION_NUM >= kOldestVersion, "the HTTP library's headers are older than the code needs");

// The outcome of one load: usable is set only after every step has passed, and problem is filled
// otherwise.
struct Loaded
{
    CurlLibrary library;
    bool usable = false;
    CurlLibraryProblem problem;
};

// Every user-facing problem text ends with the same phrase, added here.
QString cannotConnect(const QString& why)
{
    return why + u"，无法连接服务器"_s;
}

// Looks the function up; a missing one is the loaded library's problem (the first one missing, when several are).
template <typename Function> bool resolve(void* handle, const char* name, Function& function, Loaded& loaded)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    // The detail doubles as a "problem already recorded" mark, so only the first missing function
    // is named. load() still calls resolve for the rest, which just leaves those pointers null.
    if (!function && loaded.problem.detail.isEmpty()) {
        loaded.problem.text = loaded.library.lacksFeatureText();
        loaded.problem.detail = u"the HTTP library %1 has no %2"_s.arg(loaded.library.file, QLatin1String(name));
    }
    return function != nullptr;
}

bool speaks(const curl_version_info_data& info, const char* protocol)
{
    // info.protocols is a null-terminated list; a null list speaks nothing.
    for (const char* const* p = info.protocols; p && *p; ++p) {
        if (std::strcmp(*p, protocol) == 0)
            return true;
    }
    return false;
}

// The version first: the functions and settings the client needs are judged by it, before any is looked up.
bool checkVersion(void* handle, Loaded& loaded)
{
    CurlLibrary& l = loaded.library;
    decltype(&curl_version_info) versionInfo = nullptr;
    if (!resolve(handle, "curl_version_info", versionInfo, loaded))
        return false;
    const curl_version_info_data* info = versionInfo(CURLVERSION_NOW);
    if (!info || !info->version) {
        loaded.problem.text = l.lacksFeatureText();
        loaded.problem.detail = u"the HTTP library %1 does not say its version"_s.arg(l.file);
        return false;
    }
    l.version = QString::fromLatin1(info->version);
    // version_num is the library's packed numeric version, so no version text is parsed.
    if (info->version_num < kOldestVersion) {
        loaded.problem.text = cannotConnect(
            u"HTTP 库 %1 的版本 %2 太旧（至少需要 %3）"_s.arg(l.file, l.version, QLatin1String(kOldestVersionText)));
        loaded.problem.detail = u"the HTTP library %1 is version %2, older than %3"_s.arg(
            l.file, l.version, QLatin1String(kOldestVersionText));
        return false;
    }
    // Both http and https are required; a build lacking either is refused.
    if (!speaks(*info, "http") || !speaks(*info, "https")) {
        loaded.problem.text = l.lacksFeatureText();
        loaded.problem.detail = u"the HTTP library %1 (%2) does not speak both http and https"_s.arg(l.file, l.version);
        return false;
    }
    return true;
}

Loaded load(const std::string& file)
{
    Loaded loaded;
    CurlLibrary& l = loaded.library;
    l.file = QString::fromStdString(file);
    // Never unloaded: its threads and global state live as long as the program.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes unresolved symbols in the library or its dependencies fail here rather than
    // during an exchange.
    if (!handle) {
        // dlerror is read right after the failure; a null result falls back to a message naming
        // the file.
        const char* why = dlerror();
        loaded.problem.text = cannotConnect(u"找不到或无法载入 HTTP 库 %1"_s.arg(l.file));
        loaded.problem.detail = why ? QString::fromLocal8Bit(why) : u"%1 cannot be loaded"_s.arg(l.file);
        return loaded;
    }
    if (!checkVersion(handle, loaded))
        return loaded;
    decltype(&curl_global_init) globalInit = nullptr;
    resolve(handle, "curl_global_init", globalInit, loaded);
    resolve(handle, "curl_easy_init", l.easy_init, loaded);
    resolve(handle, "curl_easy_cleanup", l.easy_cleanup, loaded);
    resolve(handle, "curl_easy_reset", l.easy_reset, loaded);
    resolve(handle, "curl_easy_setopt", l.easy_setopt, loaded);
    resolve(handle, "curl_easy_getinfo", l.easy_getinfo, loaded);
    resolve(handle, "curl_easy_strerror", l.easy_strerror, loaded);
    resolve(handle, "curl_easy_option_by_id", l.easy_option_by_id, loaded);
    resolve(handle, "curl_multi_init", l.multi_init, loaded);
    resolve(handle, "curl_multi_cleanup", l.multi_cleanup, loaded);
    resolve(handle, "curl_multi_setopt", l.multi_setopt, loaded);
    resolve(handle, "curl_multi_add_handle", l.multi_add_handle, loaded);
    resolve(handle, "curl_multi_remove_handle", l.multi_remove_handle, loaded);
    resolve(handle, "curl_multi_perform", l.multi_perform, loaded);
    resolve(handle, "curl_multi_info_read", l.multi_info_read, loaded);
    resolve(handle, "curl_multi_poll", l.multi_poll, loaded);
    resolve(handle, "curl_slist_append", l.slist_append, loaded);
    resolve(handle, "curl_slist_free_all", l.slist_free_all, loaded);
    // The first function missing is named in the problem.
    if (!loaded.problem.detail.isEmpty())
        return loaded;
    // Global set-up runs only once every function has resolved. The set-up is done once per loaded
    // file, since a failed or finished load is never repeated.
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        loaded.problem.text = l.cannotSetUpText();
        loaded.problem.detail = u"the HTTP library %1 could not be set up (error %2)"_s.arg(l.file).arg(int(code));
        return loaded;
    }
    loaded.usable = true;
    return loaded;
}

struct Libraries
{
    std::mutex lock;
    // Starts as the system library; only useCurlLibraryFile changes it.
    std::string current = kLibraryFile;
    // Entries are never removed, so a failed load stays remembered and the reference
    // currentLibrary returns stays valid after the lock is released.
    std::map<std::string, std::unique_ptr<Loaded>> loaded;
};

Libraries& libraries()
{
    static Libraries all;
    return all;
}

const Loaded& currentLibrary()
{
    Libraries& all = libraries();
    const std::lock_guard guard(all.lock);
    // operator[] creates an empty entry on the first call for a file. Loading under the lock means
    // concurrent first callers wait while one of them loads.
    std::unique_ptr<Loaded>& entry = all.loaded[all.current];
    if (!entry)
        entry = std::make_unique<Loaded>(load(all.current));
    return *entry;
}

} // namespace

QString CurlLibrary::lacksFeatureText() const
{
    // Version is empty when the failure came before the library reported it.
    return cannotConnect(version.isEmpty() ? u"HTTP 库 %1 缺少本程序需要的功能"_s.arg(file)
                                           : u"HTTP 库 %1（版本 %2）缺少本程序需要的功能"_s.arg(file, version));
}

QString CurlLibrary::cannotSetUpText() const
{
    return cannotConnect(u"HTTP 库 %1 无法初始化"_s.arg(file));
}

const CurlLibrary* curlLibrary()
{
    const Loaded& loaded = currentLibrary();
    // Callers get null, not a half-checked library, whenever any step failed.
    return loaded.usable ? &loaded.library : nullptr;
}

CurlLibraryProblem curlLibraryProblem()
{
    return currentLibrary().problem;
}

void useCurlLibraryFile(const std::string& file)
{
    Libraries& all = libraries();
    const std::lock_guard guard(all.lock);
    // Takes effect on the next call; files already loaded stay cached and are reused if chosen
    // again.
    all.current = file;
}

} // namespace platform
