// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the whole decrypt worker on a container file, into a folder where an earlier file
// lies under the destination name. Whatever the bytes, the worker ends with a code; on failure the
// earlier file is untouched and nothing else is left in the folder; on success the output is in
// place. Seeds are the containers of fuzz_container, so the info block's time and attribute
// byte, which the MAC does not cover, reach the code that applies them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "container/CipherTools.h"
#include "container/Registration.h"
#include "FuzzSupport.h"

using namespace quarzel;
using namespace quarzel::fuzz;

namespace {

const char kPassword[] = "quarzel-fuzz"; // scripts/make-seeds.sh encrypts with it
const std::string kEarlier = "the earlier file";

int CountEntries(const std::string& dir) {
    int n = 0;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterEngineClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dir = ScratchDir();
    const std::string out = dir + "/out";
    ::mkdir(out.c_str(), 0755);
    const std::string container = dir + "/in.cry", dest = out + "/plain";
    WriteWholeFile(container, data, size);
    ::chmod(dest.c_str(), 0600);
    WriteWholeFile(dest, reinterpret_cast<const std::uint8_t*>(kEarlier.data()), kEarlier.size());

    int code;
    {
        TWorkerOptions job;
        job.Source = container;
        job.Dest = dest;
        job.Password = ToSecureBytes(kPassword);
        job.BufSize = 4096;
        TDecryptThread w(std::move(job));
        w.Start();
        w.WaitFor();
        code = w.Result().Code();
        Check(w.Done(), "the worker ended without Done");
        Check(w.CipherAnnounced(), "the worker ended without announcing its cipher");
    }
    Check(CountEntries(out) == 1, "the worker left a second file in the folder");
    if (code != 0) {
        Check((code & 0xF000) == 0x6000, "a failure code without the decrypt action");
        Check(ReadWholeFile(dest) == kEarlier, "a failed decryption changed the earlier file");
    }
    return 0;
}
