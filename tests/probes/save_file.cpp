// Saves a password file as another Sealkeep process does, for tests that race the window's save with
// one: save_file PATH DIGEST GPG [MEET [PAUSE_MS]]. The passphrase (one line), then the plaintext, come
// on standard input. With MEET, once its new file is on disk it waits until that file exists (a stand-in
// gpg of the window's makes it when the window's encryption ends), so that both last checks come
// together; PAUSE_MS is then spent between its last check and its rename. Exit status: 0 saved, 1 refused
// because the file changed, 2 anything else.
#include "core/file_save.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace std::chrono_literals;
    if (argc < 4 || argc > 6) {
        std::fprintf(stderr, "usage: %s PATH DIGEST GPG [MEET [PAUSE_MS]] < PASSPHRASE-LINE-AND-PLAINTEXT\n", argv[0]);
        return 2;
    }
    std::string passphrase;
    std::getline(std::cin, passphrase);
    const std::string plaintext{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    sealkeep::SaveRequest request;
    request.path = argv[1];
    request.expected_digest = argv[2];
    request.encrypt.symmetric = true;
    request.encrypt.passphrase.assign(passphrase);
    request.encrypt.gpg_program = argv[3];
    const std::string meet = argc > 4 ? argv[4] : "";
    const auto pause = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 0);
    request.on_stage = [&](sealkeep::SaveStage stage) {
        if (stage == sealkeep::SaveStage::Synced && !meet.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (access(meet.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(200us);
        }
        if (stage == sealkeep::SaveStage::BackupMade)
            std::this_thread::sleep_for(pause);
    };
    sealkeep::GpgEncryption encryption;
    const sealkeep::SaveResult result = sealkeep::save_encrypted(encryption, request, plaintext);
    if (result.outcome != sealkeep::SaveOutcome::Saved && result.outcome != sealkeep::SaveOutcome::ChangedOnDisk)
        std::fprintf(stderr, "not saved: %s\n", result.reason.c_str());
    return result.outcome == sealkeep::SaveOutcome::Saved           ? 0
           : result.outcome == sealkeep::SaveOutcome::ChangedOnDisk ? 1
                                                                    : 2;
}
