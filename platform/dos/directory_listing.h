#pragma once
// The names of a host directory kept in memory, so that a name can be
// matched without regard to ASCII letter case without reading the whole
// directory each time.
//
// A listing is read once and then kept in step through the kernel's change
// notification (inotify) on that directory: every create, link, rename and
// removal, by this process or any other, is applied before the next lookup,
// so a listing never lags a change that finished before the lookup began.
// That holds only where the kernel sees every change: a directory on a
// network or user-space file system, a directory that moved or was replaced,
// a lost notification queue, or no notification at all (instance limit) gives
// LISTING_UNKNOWN, and the caller reads the directory itself as before.
#include <sys/stat.h>

#include <string>

enum ListingAnswer {
  LISTING_UNKNOWN,  // no listing can be trusted for this directory
  LISTING_FOUND,    // `found` is the entry that the name names
  LISTING_MISSING,  // no entry equals the name, with or without regard to case
};

// The entry of `directory` (whose stat() is `directory_status`) that `name`
// names: the name itself when it exists as written, otherwise the first in
// byte order that equals it ignoring case. A case-different entry is checked
// with lstat() before it is handed out.
ListingAnswer listing_find(const std::string& directory, const struct stat& directory_status,
                           const std::string& name, std::string& found);
