// The listing of `sealkeep --list`: which lines it shows, how a password is masked, and that with a real
// gpg (asking its agent's pinentry, as at a terminal) nothing is listed unless gpg vouched for the file.
#include "core/account_listing.h"

#include "core/gpg_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sealkeep {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::GpgHome;

const std::string HEAD = "customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=root;";
const std::string MASKED = HEAD + "password=********\n";

TEST(AccountListing, MasksEveryPasswordAndLeavesOutOtherLines)
{
    const struct {
        const char* name;
        std::string line;
        std::string listed; // empty: the line is left out
    } cases[] = {
        {"a plain record", HEAD + "password=s3cret\n", MASKED},
        {"the last line, without a line feed", HEAD + "password=s3cret", MASKED},
        {"CRLF: the listing ends its lines in LF", HEAD + "password=s3cret\r\n", MASKED},
        {"a long password: the mask is as long as any other", HEAD + "password=" + std::string(300, 'x') + "\n",
         MASKED},
        // Nothing tells an empty password from another.
        {"an empty password", HEAD + "password=\n", MASKED},
        {"the password's key cut short", HEAD + "pass\n", MASKED},
        // Everything after the seventh ";" belongs to the password, and must not show.
        {"a password with ';' and '='", HEAD + "password=a;b=c;user=x\n", MASKED},
        {"blanks around the password's token", HEAD + "  password= s3 cret \t\n", MASKED},
        {"Latin-1 bytes stand as they are",
         "customer=Soci\xe9t\xe9;group=;server=h\xf6st;service=ssh;serviceplus=;"
         "user=r\xe9mi;password=p\xe4ss\n",
         "customer=Soci\xe9t\xe9;group=;server=h\xf6st;service=ssh;serviceplus=;user=r\xe9mi;password=********\n"},
        {"blanks in other values stand as they are",
         "  customer= Acme Corp ;group=;server=s;service=ssh;"
         "serviceplus=;user=u;password=pw\n",
         "  customer= Acme Corp ;group=;server=s;service=ssh;serviceplus=;user=u;password=********\n"},
        // Lines that are no records may hold anything, a password noted down too.
        {"a comment", "# root on h1: s3cret\n", ""},
        {"an empty line", "\n", ""},
        {"only six tokens", "customer=Acme;group=web;server=h1;service=ssh;serviceplus=22;user=root\n", ""},
        {"keys out of order", "password=s3cret;customer=Acme;group=;server=;service=;serviceplus=;user=\n", ""},
        {"a NUL in the line", HEAD + "password=s3\0cret\n"s, ""},
    };
    for (const auto& c : cases) {
        SecretBuffer listing;
        listing.append("before\n");
        const bool listed = append_masked_record(listing, c.line);
        EXPECT_EQ(listed, !c.listed.empty()) << c.name;
        EXPECT_EQ(listing.view(), "before\n" + c.listed) << c.name;
    }
}

// A GnuPG home whose agent takes the passphrase from a stand-in pinentry, the way a person would type it
// at gpg's own prompt; the stand-in counts how often it was asked.
class PromptedHome : public GpgHome {
public:
    explicit PromptedHome(const std::string& typed)
    {
        write_file("typed", typed);
        const std::string pinentry = path("pinentry");
        // It lives in the home, and finds the typed passphrase and its count beside itself.
        write_file("pinentry",
                   "#!/bin/sh\n"
                   "home=$(dirname \"$0\")\n"
                   "echo 'OK ready'\n"
                   "while IFS= read -r command; do\n"
                   "  case $command in\n"
                   "    GETPIN*) echo asked >>\"$home/asked\"; printf 'D %s\\nOK\\n' \"$(cat \"$home/typed\")\" ;;\n"
                   "    BYE*) echo OK; exit 0 ;;\n"
                   "    *) echo OK ;;\n"
                   "  esac\n"
                   "done\n");
        fs::permissions(pinentry, fs::perms::owner_all);
        write_file("gpg-agent.conf", "s2k-count 65536\npinentry-program " + pinentry + "\n");
    }

    int times_asked() const
    {
        std::ifstream in(path("asked"));
        int count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        return count;
    }
};

AccountListing list(const std::string& path)
{
    GpgDecryption decryption;
    DecryptRequest request;
    request.path = path;
    request.gpg_prompts = true;
    return list_accounts(decryption, std::move(request));
}

// Enough records that gpg hands over plaintext well before it reaches the end of a damaged file.
std::string records(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "customer=c" + std::to_string(i) + ";group=;server=s;service=ssh;serviceplus=;user=u;password=p" +
                std::to_string(i) + "\n";
    return text;
}

TEST(AccountListing, ListsTheRecordsOfAFileGpgVouchesFor)
{
    PromptedHome home("right");
    home.encrypt_symmetric("# a note: p4ss\n" + HEAD + "password=s3cret\r\n" +
                               "gpg: WARNING: not a line of the file\n" +
                               "customer=B;group=;server=s;service=ftp;serviceplus=;user=u;password=x;y",
                           "right");
    const AccountListing listing = list(home.path("data.gpg"));
    EXPECT_EQ(listing.verdict.outcome, DecryptOutcome::Verified) << listing.verdict.reason;
    EXPECT_EQ(listing.text.view(),
              MASKED + "customer=B;group=;server=s;service=ftp;serviceplus=;user=u;password=********\n");
    EXPECT_EQ(home.times_asked(), 1);
}

TEST(AccountListing, ListsNothingOfAFileGpgDoesNotVouchFor)
{
    const struct {
        const char* name;
        std::string typed;
        std::string options;
        bool damaged;
        DecryptOutcome outcome;
    } cases[] = {
        {"the wrong passphrase typed", "wrong", "", false, DecryptOutcome::BadPassphrase},
        // gpg has written most of the plaintext before it finds the damage at the end.
        {"one byte flipped", "right", "--compress-algo none", true, DecryptOutcome::Manipulated},
        {"no integrity protection", "right", "--rfc2440", false, DecryptOutcome::NotProtected},
    };
    for (const auto& c : cases) {
        PromptedHome home(c.typed);
        home.encrypt_symmetric(records(2000), "right", "data.gpg", c.options);
        if (c.damaged) {
            const std::string path = home.path("data.gpg");
            std::string bytes;
            {
                std::ifstream in(path, std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            bytes[bytes.size() * 3 / 4] ^= 0x01;
            home.write_file("data.gpg", bytes);
        }
        const AccountListing listing = list(home.path("data.gpg"));
        EXPECT_EQ(listing.verdict.outcome, c.outcome) << c.name << ": " << listing.verdict.reason;
        EXPECT_EQ(listing.text.view(), "") << c.name;
    }
}

} // namespace
} // namespace sealkeep
