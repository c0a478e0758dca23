#pragma once

// The HTTP library, loaded when the first exchange needs it rather than with the program: it brings some thirty
// libraries of its own (secure channels, name lookup, directory and shell protocols), which would cost every
// start about 5 MiB and tens of milliseconds while the login window is all there is. Inside the platform layer
// only.
//
// The library is checked as it is loaded: a file of another version may stand under the same name, and an older
// one would quietly skip the settings it does not know.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QString>

#include <string>

namespace platform {

struct CurlLibrary
{
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_option_by_id) easy_option_by_id = nullptr;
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

    QString file;    // as it was loaded
    QString version; // as it reports itself

    // The user's words for a library that lacks something the client needs (a function, a protocol, a setting),
    // and for one that cannot set itself up.
    QString lacksFeatureText() const;
    QString cannotSetUpText() const;
};

// Why the library cannot be used.
struct CurlLibraryProblem
{
    QString text;   // in the user's words
    QString detail; // in the loader's or the library's own words, for the log
};

// The library, loaded and checked on the first call; null when it cannot be used (why: curlLibraryProblem()).
const CurlLibrary* curlLibrary();
CurlLibraryProblem curlLibraryProblem();

// Tests only: the calls after this one load that file in place of the system's library (each file once).
void useCurlLibraryFile(const std::string& file);

} // namespace platform
