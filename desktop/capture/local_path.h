#pragma once
// Whether a path names a file on this machine rather than a network
// location, judged from the text alone (nothing is looked up). Used before
// a copied file is read and before stored file paths are checked on disk,
// so that neither ever waits on a network share.
//
// Pure and thread-safe.

#include <string_view>

namespace tavo {

// True for "/" and absolute paths that are not a double-separator share
// ("//server/x") and do not lie at or under "/net" or "/network" (any
// letter case), and for drive-letter paths ("C:\x", "c:/x"). False for the
// empty path, relative paths, and any path with a "." or ".." component
// (separators are "/" and "\").
bool is_local_path(std::string_view path);

}  // namespace tavo
