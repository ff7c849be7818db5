#pragma once

#include <poll.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

// How the recorder looks at the paths it is given before it writes there:
// which file a path names, whether a link may be followed, where an unfinished
// recording is kept, and how a path is shown in a message.
namespace host {

// What one output is, whatever the path's spelling: the device and inode of
// what stands at the path, or, where nothing does, the directory it would be
// made in, resolved, and its name. Two paths with the same identity are one
// file; a link to nothing is the file it would make. False with a message
// when the path's directory cannot be resolved.
bool OutputIdentity(const std::string& path, std::string& identity, std::string& error,
                    int depth = 0);

// Whether the link at path, of the given lstat, may be followed: not when it
// lies in a sticky directory that everyone may write and belongs to neither
// the caller nor the directory's owner, as the kernel's protected_symlinks
// rule keeps it where that rule is on. False with a message when it may not.
bool LinkMayBeFollowed(const std::string& path, const struct stat& link, std::string& error);

// Whether a file of this mode may be replaced: its owner must be allowed to
// write it, whoever runs the recorder (root too).
bool OwnerMayWrite(const struct stat& info);

// The name an unfinished recording is kept under beside path, NAME.partial.EXT
// ("show.mp4" gives "show.partial.mp4"), with "-2", "-3"... after "partial"
// for the later tries when one is taken.
std::string PartialPath(const std::string& path, int attempt = 1);

// The text with its control characters written as \n, \t, \e or \xNN, so that
// a path in a message keeps the message on one line and cannot move the cursor.
std::string Printable(std::string_view text);

// Waits until one of fds is ready as asked. It waits as long as it takes until
// an ending signal comes; from then on, a second with nothing ready gives up:
// false with errno EINTR. False with errno set when poll fails.
bool WaitForPeer(pollfd* fds, nfds_t count);

// Opens a FIFO or a device for writing in place, non-blocking, so that its
// writer waits with WaitForPeer. A FIFO with no reader is waited for in the
// same way: an ending signal ends the wait. -1 with a message naming path.
int OpenInPlace(const std::string& path, std::string& error);

}  // namespace host
