#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace platform {

namespace {

// The library's own name on this platform: the OpenSSL flavour, whose verification results the client reads.
constexpr const char* kLibraryFile = "libcurl.so.4";

struct Loaded
{
    CurlLibrary library;
    bool usable = false;
    std::string problem;
};

template <typename Function> bool resolve(void* handle, const char* name, Function& function, std::string& problem)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (!function && problem.empty())
        problem = std::string("the HTTP library has no ") + name;
    return function != nullptr;
}

Loaded load()
{
    Loaded loaded;
    // Never unloaded: its threads and global state live as long as the program.
    void* handle = dlopen(kLibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.problem = why ? why : "the HTTP library cannot be loaded";
        return loaded;
    }
    decltype(&curl_global_init) globalInit = nullptr;
    CurlLibrary& l = loaded.library;
    std::string& p = loaded.problem;
    const bool all = resolve(handle, "curl_global_init", globalInit, p) &
                     resolve(handle, "curl_easy_init", l.easy_init, p) &
                     resolve(handle, "curl_easy_cleanup", l.easy_cleanup, p) &
                     resolve(handle, "curl_easy_reset", l.easy_reset, p) &
                     resolve(handle, "curl_easy_setopt", l.easy_setopt, p) &
                     resolve(handle, "curl_easy_getinfo", l.easy_getinfo, p) &
                     resolve(handle, "curl_easy_strerror", l.easy_strerror, p) &
                     resolve(handle, "curl_multi_init", l.multi_init, p) &
                     resolve(handle, "curl_multi_cleanup", l.multi_cleanup, p) &
                     resolve(handle, "curl_multi_setopt", l.multi_setopt, p) &
                     resolve(handle, "curl_multi_add_handle", l.multi_add_handle, p) &
                     resolve(handle, "curl_multi_remove_handle", l.multi_remove_handle, p) &
                     resolve(handle, "curl_multi_perform", l.multi_perform, p) &
                     resolve(handle, "curl_multi_info_read", l.multi_info_read, p) &
                     resolve(handle, "curl_multi_poll", l.multi_poll, p) &
                     resolve(handle, "curl_slist_append", l.slist_append, p) &
                     resolve(handle, "curl_slist_free_all", l.slist_free_all, p);
    if (!all)
        return loaded;
    if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.problem = "the HTTP library could not be set up";
        return loaded;
    }
    loaded.usable = true;
    return loaded;
}

const Loaded& loadedOnce()
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace

const CurlLibrary* curlLibrary()
{
    const Loaded& loaded = loadedOnce();
    return loaded.usable ? &loaded.library : nullptr;
}

const char* curlLibraryProblem()
{
    return loadedOnce().problem.c_str();
}

} // namespace platform
