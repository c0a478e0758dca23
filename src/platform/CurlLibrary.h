#pragma once

// The HTTP library, loaded when the first exchange needs it rather than with the program: it brings some twenty
// libraries of its own (secure channels, name lookup, directory and shell protocols), which would cost every
// start time and memory while the login window is all there is. Inside the platform layer only.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

namespace platform {

struct CurlLibrary
{
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_setopt) multi_setopt = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The library, loaded and set up on the first call; null when it cannot be loaded (why: curlLibraryProblem()).
const CurlLibrary* curlLibrary();
const char* curlLibraryProblem();

} // namespace platform
