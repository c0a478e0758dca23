// Stands in for the HTTP library in tests. Built in two ways: as an old version that tells its version and has
// nothing more, and as the system's library that refuses one setting and passes everything else on.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <dlfcn.h>

#include <cstdarg>

// The library's own functions take their settings after an enumeration; their signatures are kept as they are.
#pragma GCC diagnostic ignored "-Wvarargs"

#ifdef CURL_STANDIN_OLD

extern "C" curl_version_info_data* curl_version_info(CURLversion)
{
    // The library ends its protocol list with a null entry, so the list stops there.
    static const char* const protocols[] = {"http", "https", nullptr};
    // Built once on the first call and kept static, so every call returns the same pointer; the
    // requested version stamp is ignored.
    static curl_version_info_data info = [] {
        curl_version_info_data data{};
        // The lowest age tells callers that only the oldest fields of the struct are filled; the
        // rest stay zeroed.
        data.age = CURLVERSION_FIRST;
        data.version = "7.74.0";
        data.version_num = 0x074a00;
        data.protocols = protocols;
        return data;
    }();
    return &info;
}

#else

namespace {

void* systemLibrary()
{
    // Opened once, with every symbol bound at load. RTLD_LOCAL keeps the system library's names
    // from being used to resolve libraries loaded later. A failed open leaves null cached for
    // every call after it.
    static void* const handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function> Function systemFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(systemLibrary(), name));
}

// The one variadic argument of a setting, passed on as the type its number says it has.
template <typename Function, typename Handle, typename Option>
auto passOn(Function function, Handle handle, Option option, va_list arguments)
{
    // Option numbers carry their type in their range. Anything below the object-pointer base takes
    // a long, the off_t range up to the blob base takes a curl_off_t, and every other option takes
    // a pointer. Reading the wrong type would break the variadic call.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return function(handle, option, va_arg(arguments, long));
    if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        return function(handle, option, va_arg(arguments, curl_off_t));
    return function(handle, option, va_arg(arguments, void*));
}

} // namespace

// Defines an extern "C" function with the library's name and declared signature. Its
// function-local static looks up the real symbol on the first call, and every later call reuses
// it.
#define CORVANE_PASS_ON(result, name, parameters, arguments)                                                           \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        static const auto function = systemFunction<decltype(&name)>(#name);                                           \
        return function arguments;                                                                                     \
    }

CORVANE_PASS_ON(curl_version_info_data*, curl_version_info, (CURLversion stamp), (stamp))
CORVANE_PASS_ON(CURLcode, curl_global_init, (long flags), (flags))
CORVANE_PASS_ON(CURL*, curl_easy_init, (), ())
CORVANE_PASS_ON(void, curl_easy_cleanup, (CURL * easy), (easy))
CORVANE_PASS_ON(void, curl_easy_reset, (CURL * easy), (easy))
CORVANE_PASS_ON(const char*, curl_easy_strerror, (CURLcode code), (code))
CORVANE_PASS_ON(const curl_easyoption*, curl_easy_option_by_id, (CURLoption option), (option))
CORVANE_PASS_ON(CURLM*, curl_multi_init, (), ())
CORVANE_PASS_ON(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
CORVANE_PASS_ON(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
CORVANE_PASS_ON(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
CORVANE_PASS_ON(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
CORVANE_PASS_ON(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
CORVANE_PASS_ON(CURLMcode, curl_multi_poll, (CURLM * multi, curl_waitfd* extra, unsigned count, int ms, int* ready),
                (multi, extra, count, ms, ready))
CORVANE_PASS_ON(curl_slist*, curl_slist_append, (curl_slist * list, const char* text), (list, text))
CORVANE_PASS_ON(void, curl_slist_free_all, (curl_slist * list), (list))

extern "C" CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...)
{
    static const auto function = systemFunction<decltype(&curl_easy_setopt)>("curl_easy_setopt");
    // The refused setting fails as the library fails on a setting it does not know. Its argument
    // is never read, and the system library never sees it.
    if (option == CURL_STANDIN_REFUSED_OPTION)
        return CURLE_UNKNOWN_OPTION;
    va_list arguments;
    va_start(arguments, option);
    // Exactly one variadic argument is read and passed on.
    const CURLcode code = passOn(function, easy, option, arguments);
    va_end(arguments);
    return code;
}

extern "C" CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...)
{
    static const auto function = systemFunction<decltype(&curl_easy_getinfo)>("curl_easy_getinfo");
    va_list arguments;
    va_start(arguments, info);
    // Whatever the info kind, the caller passes a pointer to where the answer goes, so a single
    // pointer is passed on.
    const CURLcode code = function(easy, info, va_arg(arguments, void*));
    va_end(arguments);
    return code;
}

extern "C" CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...)
{
    // No multi setting is refused; each one is passed on with the same type rules.
    static const auto function = systemFunction<decltype(&curl_multi_setopt)>("curl_multi_setopt");
    va_list arguments;
    va_start(arguments, option);
    const CURLMcode code = passOn(function, multi, option, arguments);
    va_end(arguments);
    return code;
}

#endif
