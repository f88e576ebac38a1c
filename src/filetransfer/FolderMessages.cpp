// SPDX-License-Identifier: GPL-3.0-or-later
// The detail lines of what a run met on its way through folders.
#include "filetransfer/FolderMessages.h"

#include <cerrno>

#include "env/Translate.h"
#include "filetransfer/FileErrors.h"
#include "platform/QuoteName.h"

namespace quarzel {

// Builds the translated sentences that tell which file or folder a run could not handle and why.
// Each function looks its English text up with gettext first and lets SafeFormat put the names in
// afterwards, so the literal with its placeholders is the lookup key and a reworded one no longer
// finds its translations. Paths and names pass through QuoteName before they are inserted.
std::string RefusedLinkMessage(const std::string& Link) {
    return SafeFormat(gettext("The link \"%s\" is in a folder that others may write to and "
                              "belongs to someone else; it is not followed."),
                      {QuoteName(Link)});
}

std::string SourceFolderChangedMessage(const std::string& Folder) {
    return SafeFormat(gettext("The folder \"%s\" changed while the run was listing it; it is not entered."),
                      {QuoteName(Folder)});
}

std::string DestFolderChangedMessage(const std::string& Folder) {
    return SafeFormat(gettext("The destination folder \"%s\" changed while the run was writing into it; "
                              "it is not entered."),
                      {QuoteName(Folder)});
}

std::string FolderCreateMessage(const std::string& Folder, int SysError) {
    // These two error numbers are read as the name being refused, so EILSEQ gives the file system
    // sentence, while EACCES falls through to the system's own words.
    if (SysError == EINVAL || SysError == EILSEQ)
        return SafeFormat(gettext("The folder \"%s\" cannot be created: the destination's file system does "
                                  "not accept this name."),
                          {QuoteName(Folder)});
    return SafeFormat(gettext("The folder \"%s\" cannot be created: %s"),
                      {QuoteName(Folder), SysErrorMessage(SysError)});
}

std::string CreateNameMessage(const std::string& Name, int SysError) {
    // The same split as in FolderCreateMessage; keep the two conditions alike, so that a file and
    // a folder with the same refused name get the same reason.
    if (SysError == EINVAL || SysError == EILSEQ)
        return SafeFormat(gettext("\"%s\": the destination's file system does not accept this name."),
                          {QuoteName(Name)});
    return SafeFormat(gettext("\"%s\": %s"), {QuoteName(Name), SysErrorMessage(SysError)});
}

std::string SameOutputMessage(const std::string& Earlier, const std::string& Later,
                              const std::string& Output) {
    // The names fill the placeholders in argument order, so swapping Earlier and Later would
    // report the wrong source as not written.
    return SafeFormat(gettext("\"%s\" and \"%s\" give the same output \"%s\" in this run; the later one is "
                              "not written."),
                      {QuoteName(Earlier), QuoteName(Later), QuoteName(Output)});
}

} // namespace quarzel
