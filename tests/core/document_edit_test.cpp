// Edits of the loaded document: a table of edits with the exact plaintext each leaves, byte for byte
// (unmatched lines, CRLF, Latin-1 and a missing final line ending kept), the checks on typed values,
// and generated passwords.
#include "core/document_edit.h"
#include "core/password_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>

namespace sealkeep {
namespace {

std::unique_ptr<Document> load(std::string_view plaintext)
{
    return document_of_text({}, plaintext);
}

AccountText typed(std::initializer_list<const char*> values)
{
    AccountText text;
    std::size_t i = 0;
    for (const char* value : values)
        text.value[i++] = value;
    return text;
}

// "customer=…;…" with these seven values and a line feed.
std::string rec(const char* c, const char* g, const char* s, const char* sv, const char* sp, const char* u,
                const char* p, const char* ending = "\n")
{
    return std::string("customer=") + c + ";group=" + g + ";server=" + s + ";service=" + sv + ";serviceplus=" + sp +
           ";user=" + u + ";password=" + p + ending;
}

const std::string L0 = rec("A", "G", "s1", "ssh", "", "root", "r1");
const std::string L1 = "some note \xe9t\xe9, not a record\n";
const std::string L2 = rec("A", "G", "s1", "ssh", "", "bob", "b1");
const std::string L3 = rec("B", "", "s2", "ftp", "21", "u", "p");
const std::string L4 = rec("A", "H", "s3", "http", "", "x", "y", ""); // the last line, without its ending
const std::string FILE_TEXT = L0 + L1 + L2 + L3 + L4;

const std::string CRLF_TEXT =
    rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("B", "", "s2", "ftp", "", "u", "p", "\r\n");

// The same server's ssh on two ports (service details), then another branch of the customer.
const std::string D0 = rec("A", "G", "s1", "ssh", "22", "root", "r1");
const std::string D1 = rec("A", "G", "s1", "ssh", "2222", "admin", "a1");
const std::string D2 = rec("A", "H", "s2", "ssh", "", "x", "x1");
const std::string D3 = rec("B", "", "s3", "ssh", "22", "u", "p");
const std::string DETAIL_TEXT = D0 + D1 + D2 + D3;

// A CRLF file whose last line has no line ending.
const std::string CRLF_UNENDED_TEXT =
    rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("B", "", "s2", "ftp", "", "u", "p", "");

// A Latin-1 file: "Café" and "päss" in Latin-1 bytes.
const std::string LATIN1_LINE = rec("Caf\xe9", "", "srv", "ssh", "", "anna", "p\xe4ss");
const std::string LATIN1_TEXT = LATIN1_LINE + rec("Z", "", "z", "ssh", "", "z", "z");

using Edit = std::function<EditResult(const Document&)>;

struct EditCase {
    const char* name;
    std::string before;
    Edit edit;
    std::string after;
    std::vector<std::uint32_t> written; // the new numbers of the lines the edit wrote
};

class DocumentEditTable : public testing::TestWithParam<EditCase> {};

TEST_P(DocumentEditTable, LeavesExactlyThisPlaintext)
{
    const EditCase& c = GetParam();
    const auto before = load(c.before);
    EditResult result = c.edit(*before);
    ASSERT_TRUE(result.document);
    EXPECT_EQ(result.document->plaintext(), c.after);
    EXPECT_EQ(result.written, c.written);
    // The new document is what a load of its plaintext makes: the same lines, records and rows.
    const auto reloaded = load(result.document->plaintext());
    EXPECT_EQ(result.document->lines().size(), reloaded->lines().size());
    EXPECT_EQ(result.document->accounts(), reloaded->accounts());
    ASSERT_EQ(result.document->rows().size(), reloaded->rows().size());
    for (std::uint32_t row = 0; row < reloaded->rows().size(); ++row)
        EXPECT_EQ(result.document->text(row), reloaded->text(row)) << row;
}

const EditCase EDIT_CASES[] = {
    {"add_joins_its_branch", FILE_TEXT,
     [](const Document& d) { return add_account(d, typed({"A", "G", "s1", "ssh", "", "eve", "e1"})); },
     L0 + L1 + L2 + rec("A", "G", "s1", "ssh", "", "eve", "e1") + L3 + L4,
     {3}},
    // Matching is on the values as shown and trimmed: " s1 " is server s1.
    {"add_trims_values", FILE_TEXT,
     [](const Document& d) { return add_account(d, typed({" A", "G ", " s1 ", "ssh", "", " eve ", " e 1 "})); },
     L0 + L1 + L2 + rec("A", "G", "s1", "ssh", "", "eve", "e 1") + L3 + L4,
     {3}},
    // The last line of customer A is the file's last, which has no line ending: it gets one first.
    {"add_after_same_customer", FILE_TEXT,
     [](const Document& d) { return add_account(d, typed({"A", "New", "s9", "ssh", "", "eve", "e1"})); },
     L0 + L1 + L2 + L3 + L4 + "\n" + rec("A", "New", "s9", "ssh", "", "eve", "e1"),
     {5}},
    {"add_after_same_customer_in_the_middle", FILE_TEXT,
     [](const Document& d) { return add_account(d, typed({"B", "", "s7", "ssh", "", "w", "w1"})); },
     L0 + L1 + L2 + L3 + rec("B", "", "s7", "ssh", "", "w", "w1") + L4,
     {4}},
    {"add_new_customer_at_the_end", FILE_TEXT,
     [](const Document& d) { return add_account(d, typed({"C", "", "h", "telnet", "", "", ""})); },
     FILE_TEXT + "\n" + rec("C", "", "h", "telnet", "", "", ""),
     {5}},
    {"add_to_an_empty_file", "",
     [](const Document& d) { return add_account(d, typed({"C", "", "h", "ssh", "", "u", "p"})); },
     rec("C", "", "h", "ssh", "", "u", "p"),
     {0}},
    {"add_in_a_crlf_file", CRLF_TEXT,
     [](const Document& d) { return add_account(d, typed({"A", "G", "s1", "ssh", "", "n", "q"})); },
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + rec("A", "G", "s1", "ssh", "", "n", "q", "\r\n") +
         "note\r\n" + rec("B", "", "s2", "ftp", "", "u", "p", "\r\n"),
     {1}},
    // The service detail is part of the branch: port 22's account goes with port 22, not after the later
    // line that differs from it only in its port.
    {"add_joins_the_branch_of_its_detail", DETAIL_TEXT,
     [](const Document& d) { return add_account(d, typed({"A", "G", "s1", "ssh", "22", "eve", "e1"})); },
     D0 + rec("A", "G", "s1", "ssh", "22", "eve", "e1") + D1 + D2 + D3,
     {1}},
    // A detail no line has is a branch of its own: after the customer's last line, not inside the ssh
    // branch of another port.
    {"add_with_a_detail_no_line_has", DETAIL_TEXT,
     [](const Document& d) { return add_account(d, typed({"A", "G", "s1", "ssh", "2200", "eve", "e1"})); },
     D0 + D1 + D2 + rec("A", "G", "s1", "ssh", "2200", "eve", "e1") + D3,
     {3}},
    // The old last line gets the file's own ending, CRLF, before the new line goes after it.
    {"add_after_the_unended_last_line_of_a_crlf_file", CRLF_UNENDED_TEXT,
     [](const Document& d) { return add_account(d, typed({"B", "", "s2", "ftp", "", "w", "w1"})); },
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("B", "", "s2", "ftp", "", "u", "p", "\r\n") +
         rec("B", "", "s2", "ftp", "", "w", "w1", "\r\n"),
     {3}},
    {"edit_changes_its_line_only", FILE_TEXT,
     [](const Document& d) { return edit_account(d, 2, typed({"A", "G", "s1", "ssh", "", "bob", "new;pw"})); },
     L0 + L1 + rec("A", "G", "s1", "ssh", "", "bob", "new;pw") + L3 + L4,
     {2}},
    // The last line keeps having no line ending; an edit never moves a line.
    {"edit_last_line_keeps_its_missing_ending", FILE_TEXT,
     [](const Document& d) { return edit_account(d, 4, typed({"Other", "", "s3", "http", "", "x", "y"})); },
     L0 + L1 + L2 + L3 + rec("Other", "", "s3", "http", "", "x", "y", ""),
     {4}},
    {"edit_keeps_crlf", CRLF_TEXT,
     [](const Document& d) { return edit_account(d, 2, typed({"B", "", "s2", "ftp", "", "u", "p2"})); },
     rec("A", "G", "s1", "ssh", "", "root", "r1", "\r\n") + "note\r\n" + rec("B", "", "s2", "ftp", "", "u", "p2", "\r\n"),
     {2}},
    // A value with a blank after "=" shows with it; left as shown it keeps its bytes, retyped it is trimmed.
    {"edit_keeps_an_untouched_leading_blank", rec(" A", "", "s", "ssh", "", "u", "p"),
     [](const Document& d) { return edit_account(d, 0, typed({" A", "", "s", "ssh", "", "u2", "p"})); },
     rec(" A", "", "s", "ssh", "", "u2", "p"),
     {0}},
    // Latin-1 stays Latin-1 while the values fit: ü is written as FC, Café's é stays E9.
    {"edit_latin1_line_stays_latin1", LATIN1_TEXT,
     [](const Document& d) { return edit_account(d, 0, typed({"Caf\xc3\xa9", "", "srv", "ssh", "", "j\xc3\xbcrgen", "p\xc3\xa4ss"})); },
     rec("Caf\xe9", "", "srv", "ssh", "", "j\xfcrgen", "p\xe4ss") + rec("Z", "", "z", "ssh", "", "z", "z"),
     {0}},
    // A value without a Latin-1 code (the euro sign) turns the whole line into UTF-8.
    {"edit_latin1_line_becomes_utf8", LATIN1_TEXT,
     [](const Document& d) { return edit_account(d, 0, typed({"Caf\xc3\xa9", "", "srv", "ssh", "", "\xe2\x82\xac", "p\xc3\xa4ss"})); },
     rec("Caf\xc3\xa9", "", "srv", "ssh", "", "\xe2\x82\xac", "p\xc3\xa4ss") + rec("Z", "", "z", "ssh", "", "z", "z"),
     {0}},
    // Duplicate: the copy keeps the source's Latin-1 bytes and joins its branch.
    {"duplicate_latin1", LATIN1_TEXT,
     [](const Document& d) { return add_account(d, typed({"Caf\xc3\xa9", "", "srv", "ssh", "", "b\xc3\xa9", "p\xc3\xa4ss"}), 0); },
     LATIN1_LINE + rec("Caf\xe9", "", "srv", "ssh", "", "b\xe9", "p\xe4ss") + rec("Z", "", "z", "ssh", "", "z", "z"),
     {1}},
    {"delete_lines", FILE_TEXT, [](const Document& d) { return delete_lines(d, {0, 3}); }, L1 + L2 + L4, {}},
    {"delete_the_last_line", FILE_TEXT, [](const Document& d) { return delete_lines(d, {4}); }, L0 + L1 + L2 + L3, {}},
    {"delete_everything", FILE_TEXT, [](const Document& d) { return delete_lines(d, {0, 1, 2, 3, 4}); }, "", {}},
    {"set_password_on_some", FILE_TEXT, [](const Document& d) { return set_password(d, {0, 4}, " n;ew "); },
     rec("A", "G", "s1", "ssh", "", "root", "n;ew") + L1 + L2 + L3 + rec("A", "H", "s3", "http", "", "x", "n;ew", ""),
     {0, 4}},
    {"set_password_latin1", LATIN1_TEXT, [](const Document& d) { return set_password(d, {0}, "\xc3\xb6l"); },
     rec("Caf\xe9", "", "srv", "ssh", "", "anna", "\xf6l") + rec("Z", "", "z", "ssh", "", "z", "z"),
     {0}},
};

INSTANTIATE_TEST_SUITE_P(Edits, DocumentEditTable, testing::ValuesIn(EDIT_CASES),
                         [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(DocumentEdit, LineMapFollowsTheLines)
{
    const auto before = load(FILE_TEXT);
    std::vector<LineEdit> edits;
    edits.push_back({LineEdit::Kind::Delete, 1, {}});
    edits.push_back({LineEdit::Kind::InsertAfter, 2, rec("A", "G", "s1", "ssh", "", "n", "n")});
    edits.push_back({LineEdit::Kind::InsertAfter, Document::NONE, "first\n"});
    const EditResult result = apply_line_edits(*before, edits);
    const std::vector<std::uint32_t> expected{1, Document::NONE, 2, 4, 5};
    EXPECT_EQ(result.line_map, expected);
    EXPECT_EQ(result.written, (std::vector<std::uint32_t>{3, 0}));
    EXPECT_EQ(result.document->plaintext(), "first\n" + L0 + L2 + rec("A", "G", "s1", "ssh", "", "n", "n") + L3 + L4);
}

TEST(DocumentEdit, TemplatesCarryOver)
{
    SettingsValues templates;
    templates.ssh_cmd = "ssh %u@%h";
    Document before(templates);
    before.add_line(L0);
    before.finish();
    const EditResult result = add_account(before, typed({"A", "G", "s1", "ssh", "", "eve", "e"}));
    ASSERT_EQ(result.document->records().size(), 2u);
    EXPECT_EQ(result.document->records()[1].command_line(), "ssh eve@s1");
}

TEST(DocumentEdit, UsersOfSelectedLines)
{
    const auto document = load(FILE_TEXT + "\n" + rec("A", "G", "s1", "ssh", "", "", "none") +
                               rec("A", "G", "s1", "ssh", "", "Caf\xe9", "l1"));
    EXPECT_EQ(lines_of_user(*document, {0, 1, 2, 4}, "bob"), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(lines_of_user(*document, {0, 1, 2, 4}, " root "), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(lines_of_user(*document, {0, 5, 6}, ""), (std::vector<std::uint32_t>{5}));
    // A Latin-1 user matches what the dialog shows of it.
    EXPECT_EQ(lines_of_user(*document, {5, 6}, "Caf\xc3\xa9"), (std::vector<std::uint32_t>{6}));
}

TEST(DocumentEdit, ValueChecks)
{
    struct Case {
        AccountField field;
        std::string typed;
        ValueProblem problem;
    };
    const Case cases[] = {
        {FIELD_CUSTOMER, "Acme Ltd", ValueProblem::None},
        {FIELD_CUSTOMER, "a;b", ValueProblem::Semicolon},
        {FIELD_USER, "a\nb", ValueProblem::LineBreak},
        {FIELD_USER, "a\rb", ValueProblem::LineBreak},
        {FIELD_SERVER, std::string("a\0b", 3), ValueProblem::Nul},
        {FIELD_PASSWORD, std::string("a\0b", 3), ValueProblem::Nul},
        {FIELD_PASSWORD, "a\nb", ValueProblem::LineBreak},
        {FIELD_PASSWORD, "a;b;c", ValueProblem::None},
        {FIELD_PASSWORD, ";leading", ValueProblem::None},
        // The seventh token is trimmed before its first ";": the blank would be lost.
        {FIELD_PASSWORD, "a ;b", ValueProblem::BlankBeforeSemicolon},
        {FIELD_PASSWORD, "a; b", ValueProblem::None},
        // Trimmed first: these blanks go anyway.
        {FIELD_PASSWORD, "  ;b  ", ValueProblem::None},
        {FIELD_CUSTOMER, "\xe9", ValueProblem::NotUtf8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_account_value(c.field, c.typed), c.problem) << c.typed;
}

// What passes the checks reads back from the file as it was typed (trimmed): nothing is lost or split.
TEST(DocumentEdit, AcceptedValuesReadBackAsTyped)
{
    const std::vector<AccountText> accepted = {
        typed({"c", "g", "s", "ssh", "22", "u", "p;q;r"}),
        typed({"", "", "", "", "", "", ""}),
        typed({" c\tx ", "=g=", "s=", "any word", "8080/x", "us er", "; b;\t;c"}),
        typed({"cust", "group", "host", "http", "", "user", "pass word ="}),
    };
    for (const AccountText& text : accepted) {
        ASSERT_TRUE(account_text_ok(text));
        const auto record = parse_record_line(account_line(text, nullptr, "", "\n"));
        ASSERT_TRUE(record);
        const AccountText read = account_text_of(*record);
        for (std::size_t i = 0; i < FIELD_COUNT; ++i)
            EXPECT_EQ(read.value[i], trim_value(text.value[i])) << i;
    }
}

TEST(PasswordGenerator, LengthAndClasses)
{
    struct Case {
        PasswordRecipe recipe;
        std::size_t length;
        std::string_view alphabet;
    };
    const std::string all = std::string(LETTERS) + std::string(DIGITS) + std::string(PUNCTUATION);
    const Case cases[] = {
        {{}, 20, all},
        {{8, false, true, false}, 8, DIGITS},
        {{30, true, false, false}, 30, LETTERS},
        {{12, false, false, true}, 12, PUNCTUATION},
        {{1, true, true, true}, MIN_PASSWORD_LENGTH, all},
        {{5000, true, true, false}, MAX_PASSWORD_LENGTH, all},
        // Nothing chosen: letters.
        {{10, false, false, false}, 10, LETTERS},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 50; ++round) {
            const std::string password = generate_password(c.recipe);
            ASSERT_EQ(password.size(), c.length);
            EXPECT_EQ(password.find_first_not_of(c.alphabet), std::string::npos) << password;
            EXPECT_EQ(password.find(';'), std::string::npos);
            if (c.recipe.letters) {
                EXPECT_NE(password.find_first_of(LETTERS), std::string::npos) << password;
            }
            if (c.recipe.digits) {
                EXPECT_NE(password.find_first_of(DIGITS), std::string::npos) << password;
            }
            if (c.recipe.punctuation) {
                EXPECT_NE(password.find_first_of(PUNCTUATION), std::string::npos) << password;
            }
            EXPECT_EQ(check_account_value(FIELD_PASSWORD, password), ValueProblem::None);
        }
    }
}

// Every character of the alphabet turns up: an index drawn one short, or a class left out, would not.
TEST(PasswordGenerator, ReachesTheWholeAlphabet)
{
    std::set<char> seen;
    for (int round = 0; round < 100; ++round)
        for (char c : generate_password({MAX_PASSWORD_LENGTH, true, true, true}))
            seen.insert(c);
    EXPECT_EQ(seen.size(), LETTERS.size() + DIGITS.size() + PUNCTUATION.size());
}

TEST(PasswordGenerator, Strength)
{
    EXPECT_EQ(password_strength(""), Strength::Empty);
    EXPECT_EQ(password_strength("secret"), Strength::Weak);
    EXPECT_EQ(password_strength("abcdefghijkl"), Strength::Fair);
    EXPECT_EQ(password_strength(generate_password({})), Strength::Strong);
}

} // namespace
} // namespace sealkeep

namespace sealkeep {
namespace {

// An edit rebuilds the whole document on the main thread: at a hundred thousand accounts it must stay
// well under a second, or the window would freeze.
TEST(DocumentEdit, HundredThousandAccountsInWellUnderASecond)
{
    std::string plaintext;
    for (int i = 0; i < 100000; ++i)
        plaintext += rec(("customer" + std::to_string(i / 1000)).c_str(), ("g" + std::to_string(i / 100)).c_str(),
                         ("host" + std::to_string(i / 10)).c_str(), "ssh", "", ("user" + std::to_string(i)).c_str(),
                         "Secret-password-1");
    const auto document = load(plaintext);
    const auto start = std::chrono::steady_clock::now();
    const EditResult result = add_account(*document, typed({"customer50", "g500", "host5000", "ssh", "", "n", "p"}));
    const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(result.document->accounts(), 100001u);
    EXPECT_EQ(result.written, (std::vector<std::uint32_t>{50010}));
    std::printf("add at 100000 accounts: %.3f s\n", took);
    // Measured at about 0.1 s in an optimised build; a debug build under load is allowed more.
    EXPECT_LT(took, 1.0);
}

} // namespace
} // namespace sealkeep
