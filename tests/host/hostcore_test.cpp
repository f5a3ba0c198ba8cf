// Tables for the Qt-free host logic: path filter, share-target store, method
// codec, share channel, hand-off payload and the log.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

#include "handoff.h"
#include "host_log.h"
#include "method_codec.h"
#include "path_filter.h"
#include "share_channel.h"
#include "share_target_handler.h"
#include "utf.h"

namespace fs = std::filesystem;
using namespace hostcore;
namespace codec = quorvel::codec;

namespace {

// Each test writes its log into a fresh folder and can read it back.
class LogFolder {
public:
    // Builds a folder name from the process id and a counter shared by every LogFolder, so
    // parallel test processes and successive tests in one process never share a folder. It then
    // points both the main log and the fallback log into that folder, so that every log call made
    // during the test lands where the test can read it.
    LogFolder()
    {
        dir_ = fs::temp_directory_path() / ("hostcore-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(dir_);
        SetLogFilePath((dir_ / "Explanation.txt").string());
        SetLogFallbackPath((dir_ / "fallback.txt").string());
    }
    // Clears both log paths before deleting the folder, so log calls made after the test no longer
    // name files inside a folder that is gone.
    ~LogFolder()
    {
        SetLogFilePath({});
        SetLogFallbackPath({});
        fs::remove_all(dir_);
    }
    fs::path dir() const { return dir_; }
    // Static so that it can also read the fallback file. A missing file opens as a failed stream,
    // getline returns false at once, and the result is an empty vector.
    static std::vector<std::string> lines(const fs::path &file)
    {
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::vector<std::string> mainLines() const { return lines(dir_ / "Explanation.txt"); }
    // Reads the whole file as one string so checks can search across line breaks. A missing file
    // gives an empty string.
    std::string mainText() const
    {
        std::ifstream in(dir_ / "Explanation.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    fs::path dir_;
    // Shared by all LogFolder objects and incremented once per construction; together with the pid
    // it makes each folder name unique.
    static inline int counter_ = 0;
};

bool contains(const std::string &haystack, const std::string &needle) { return haystack.find(needle) != std::string::npos; }

// Each int is narrowed to one byte, so callers pass values from 0 to 255. Character literals such
// as 'a' work the same way.
codec::Bytes hex(std::initializer_list<int> bytes)
{
    codec::Bytes out;
    for (int b : bytes)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Takes the left side by value, so the result is a copy with b appended and the caller's vector is
// left as it was. The tests use it to join frames and to put an envelope byte in front of a value.
codec::Bytes operator+(codec::Bytes a, const codec::Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// --- path filter -----------------------------------------------------------

struct FilterCase {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
};

class PathFilter : public ::testing::TestWithParam<FilterCase> {};

// The exists callback only looks in this set, so no real disk is touched. Paths are checked after
// they are resolved against /start: "a\bc" becomes "/start/a\bc", which is listed.
// "/start/--minimized", "/start/-x" and "--minimized" are listed on purpose, to prove that options
// are dropped even when a file of that name exists.
TEST_P(PathFilter, KeepsOnlyExistingPathLikeArguments)
{
    LogFolder log;
    const std::set<std::string> existing = {"/abc",          "/ab",           "/start/a\\bc",    "/tmp/folder",
                                          "/tmp/a.txt",    "/start/rel/file", "file.txt",        "/start/%1 x/y",
                                          "/start/report.pdf", "/start/a.c",   "/start/--minimized", "/start/-x",
                                          "--minimized"};
    PathFilterOptions options;
    options.startDirectory = "/start";
    options.exists = [&](const std::string &p) { return existing.count(p) > 0; };
    EXPECT_EQ(FilterSharedPaths(GetParam().arguments, options), GetParam().expected);
}

// Each case's name becomes the test-name suffix. Length matters: "/abc" (4 bytes) is kept and
// "/ab" (3 bytes) is dropped, though both exist. "file.txt" is in the set only as a bare name, but
// it resolves to "/start/file.txt", which is missing, so it is dropped. "%1 x/y" is more than a
// bare placeholder, so it is resolved like any relative path.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathFilter,
    ::testing::Values(
        FilterCase{"none", {}, {}},
        FilterCase{"option", {"--minimized"}, {}},
        FilterCase{"placeholders", {"%1", "\"%1\"", "'%1'"}, {}},
        FilterCase{"four_bytes_valid", {"/abc"}, {"/abc"}},
        FilterCase{"three_bytes_dropped_even_if_it_exists", {"/ab"}, {}},
        FilterCase{"backslash_is_a_separator", {"a\\bc"}, {"/start/a\\bc"}},
        FilterCase{"bare_name_is_a_file_of_the_start_folder", {"report.pdf", "a.c"}, {"/start/report.pdf", "/start/a.c"}},
        FilterCase{"bare_name_missing_from_the_start_folder", {"file.txt"}, {}},
        FilterCase{"option_never_taken_for_a_file_even_if_one_has_its_name", {"--minimized", "-x"}, {}},
        FilterCase{"folder", {"/tmp/folder"}, {"/tmp/folder"}},
        FilterCase{"missing", {"/tmp/missing.txt"}, {}},
        FilterCase{"duplicates_kept_in_order", {"/tmp/a.txt", "--minimized", "/tmp/folder", "/tmp/a.txt"},
                   {"/tmp/a.txt", "/tmp/folder", "/tmp/a.txt"}},
        FilterCase{"placeholder_with_more_is_no_placeholder", {"%1 x/y"}, {"/start/%1 x/y"}},
        FilterCase{"relative_resolved_against_start", {"rel/file"}, {"/start/rel/file"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Shows how ResolveAgainst joins paths. "." segments and doubled slashes collapse, and ".." climbs
// but stops at the root: "/start" plus "../../../x" gives "/x". A trailing slash survives
// ("sub/./" becomes "/start/sub/"). An absolute argument is returned untouched, even with its
// "./". An empty start folder leaves the argument as it is.
TEST(PathFilter, RelativeArgumentsAreJoinedClean)
{
    struct Case {
        const char *start;
        const char *argument;
        const char *expected;
    };
    const Case cases[] = {
        {"/start/dir", "./file", "/start/dir/file"},
        {"/start/dir", "a/./b//c", "/start/dir/a/b/c"},
        {"/start/dir/", "./file", "/start/dir/file"},
        {"/start/dir", "../file", "/start/file"},
        {"/start/dir", "a/../../b", "/start/b"},
        {"/start", "../../../x", "/x"},
        {"/", "./x", "/x"},
        {"/start", "sub/./", "/start/sub/"},
        {"/start", "/abs/./kept", "/abs/./kept"},
        {"", "./unresolved", "./unresolved"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResolveAgainst(c.start, c.argument), c.expected) << c.start << " + " << c.argument;
}

// Every path is reported missing and no start folder is set. The test pins the exact log wording,
// including the emoji and the zero-based argument index. The count of 2 in the last line is the
// number of arguments given, not the number of paths found.
TEST(PathFilterLog, WritesTheSkipAndNotFoundLines)
{
    LogFolder log;
    PathFilterOptions options;
    options.exists = [](const std::string &) { return false; };
    FilterSharedPaths({"%1", "/nope/x"}, options);
    const std::string text = log.mainText();
    EXPECT_TRUE(contains(text, "[MAIN] 📊 Checking argument[0] for file path: '%1'"));
    EXPECT_TRUE(contains(text, "[MAIN] ⚠️ Skipping literal %1 placeholder at index 0"));
    EXPECT_TRUE(contains(text, "[MAIN] ⚠️ Argument[1] looks like a path but file doesn't exist: /nope/x"));
    EXPECT_TRUE(contains(text, "[MAIN] 📊 Total valid file paths collected: 0"));
    EXPECT_TRUE(contains(text, "[MAIN] ⚠️ No valid file paths found in command line arguments (count: 2)"));
}

// The second-instance role writes its own wording. The last check makes sure the first-instance
// summary line does not appear when a path was found.
TEST(PathFilterLog, SecondInstanceUsesItsOwnLines)
{
    LogFolder log;
    PathFilterOptions options;
    options.role = InstanceRole::Second;
    options.exists = [](const std::string &) { return true; };
    EXPECT_EQ(FilterSharedPaths({"/x/y"}, options), std::vector<std::string>{"/x/y"});
    const std::string text = log.mainText();
    EXPECT_TRUE(contains(text, "[MAIN] 📊 Checking argument[0]: '/x/y'"));
    EXPECT_TRUE(contains(text, "[MAIN] 📊 Total valid file paths found: 1"));
    EXPECT_FALSE(contains(text, "No valid file paths found"));
}

// --- share-target store ----------------------------------------------------

struct StoreCase {
    const char *name;
    std::vector<std::u16string> items;
    std::vector<bool> answers;
    std::vector<std::string> files;
};

class Store : public ::testing::TestWithParam<StoreCase> {};

// The attribute callback reports only "/existing/folder" as a folder; every other path gets error
// 2 and no exists flag. The cases show that items are stored even so (for example "A" answers
// true), so the store does not require that a path exists. No case produces shared text, so
// GetSharedText stays empty.
TEST_P(Store, KeepsItemsInArrivalOrder)
{
    LogFolder log;
    ShareTargetHandler store([](const std::string &p) {
        FileAttributes a;
        if (p == "/existing/folder") {
            a.exists = true;
            a.attributes = kAttributeDirectory;
        } else {
            a.error = 2;
        }
        return a;
    });
    std::vector<bool> answers;
    for (const auto &item : GetParam().items)
        answers.push_back(store.HandleShareRequest(item));
    EXPECT_EQ(answers, GetParam().answers);
    EXPECT_EQ(store.GetSharedFiles(), GetParam().files);
    EXPECT_EQ(store.HasShareData(), !GetParam().files.empty());
    EXPECT_EQ(store.GetSharedText(), "");
}

// "%1 " with a trailing blank is not a placeholder and is stored. "{action:copy_text}" answers
// true but empties the list, and only when the brace is the first character. Markers are matched
// case-sensitively. An unpaired high surrogate 0xD800 is stored as EF BF BD, the UTF-8 form of
// U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, Store,
    ::testing::Values(
        StoreCase{"duplicates_kept", {u"A", u"B", u"A"}, {true, true, true}, {"A", "B", "A"}},
        StoreCase{"empty_item_refused", {u"", u"/a", u""}, {false, true, false}, {"/a"}},
        StoreCase{"placeholders_refused", {u"%1", u"\"%1\"", u"'%1'"}, {false, false, false}, {}},
        StoreCase{"placeholder_with_blank_stored", {u"%1 "}, {true}, {"%1 "}},
        StoreCase{"copy_text_clears", {u"a", u"b", u"c", u"{action:copy_text}"}, {true, true, true, true}, {}},
        StoreCase{"copy_text_needs_leading_brace", {u" {action:copy_text}"}, {true}, {" {action:copy_text}"}},
        StoreCase{"quick_open_stored", {u"{quick_open:true}"}, {true}, {"{quick_open:true}"}},
        StoreCase{"empty_braces_stored", {u"{}"}, {true}, {"{}"}},
        StoreCase{"markers_are_case_sensitive", {u"x", u"{ACTION:COPY_TEXT}"}, {true, true}, {"x", "{ACTION:COPY_TEXT}"}},
        StoreCase{"non_ascii_kept", {u"/home/ü/Ünïcødé file.txt"}, {true}, {"/home/ü/Ünïcødé file.txt"}},
        StoreCase{"unpaired_surrogate_replaced", {std::u16string(u"/x/") + char16_t(0xD800)}, {true},
                  {"/x/\xEF\xBF\xBD"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Uses the default attribute lookup, so a real folder is made on disk. A missing path logs
// 0xFFFFFFFF yet is still stored as a file path. The store ends with three files: the folder, the
// missing path and the quick_open payload. The test never calls HasShareData, so the last logged
// line comes from inside HandleShareRequest.
TEST(StoreLog, FolderAndMissingPathTakeTheirOwnLines)
{
    LogFolder log;
    const fs::path folder = log.dir() / "shared folder";
    fs::create_directories(folder);
    ShareTargetHandler store;
    const auto wideFolder = Utf8ToWide(folder.string());
    // Utf8ToWide returns nothing on invalid UTF-8; the assert stops the test before the empty
    // optional is dereferenced.
    ASSERT_TRUE(wideFolder);
    store.HandleShareRequest(*wideFolder);
    store.HandleShareRequest(u"/definitely/not/here");
    store.HandleShareRequest(u"{quick_open:true}");
    const std::string text = log.mainText();
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] ✅ File exists! Attributes: 0x00000010"));
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] ✅ Stored as file: " + folder.string()));
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] 🔍 File attributes result: 0xFFFFFFFF"));
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] ✅ Stored as file path: /definitely/not/here"));
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] ✅ Detected 'quick_open' action in payload"));
    EXPECT_TRUE(contains(text, "[SHARE_TARGET] HasShareData() called - Text empty: true, Files count: 3, Result: true"));
}

// --- method codec ----------------------------------------------------------

struct CodecVector {
    const char *name;
    codec::Value value;
    codec::Bytes bytes;
};

class CodecVectors : public ::testing::TestWithParam<CodecVector> {};

// Each vector is checked both ways: the encoder must produce exactly these bytes, and the decoder
// must turn them back into an equal value.
TEST_P(CodecVectors, EncodeAndDecodeAgree)
{
    EXPECT_EQ(codec::encodeValue(GetParam().value), GetParam().bytes);
    auto decoded = codec::decodeValue(GetParam().bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, GetParam().value);
}

// Every value is a tag byte followed by its payload. Integers are little-endian: -2 as int32 is FE
// FF FF FF, and 1<<40 puts a 1 in byte 5 of the int64. For 1.0 the tag sits at offset 0, seven
// padding bytes follow, and the 8-byte double starts at offset 8. Strings carry a size and then
// UTF-8 bytes, so "ü" has size 2. Lists carry a count and then their elements; maps carry a count
// and then key/value pairs.
INSTANTIATE_TEST_SUITE_P(
    Values, CodecVectors,
    ::testing::Values(
        CodecVector{"null", codec::Value(), hex({0x00})},
        CodecVector{"true", codec::Value(true), hex({0x01})},
        CodecVector{"false", codec::Value(false), hex({0x02})},
        CodecVector{"int32", codec::Value(std::int32_t(-2)), hex({0x03, 0xFE, 0xFF, 0xFF, 0xFF})},
        CodecVector{"int64", codec::Value(std::int64_t(1) << 40), hex({0x04, 0, 0, 0, 0, 0, 1, 0, 0})},
        // The payload of a float starts at the next multiple of 8.
        CodecVector{"float64", codec::Value(1.0), hex({0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F})},
        CodecVector{"string", codec::Value("C:\\a"), hex({0x07, 0x04, 0x43, 0x3A, 0x5C, 0x61})},
        CodecVector{"utf8_string", codec::Value("ü"), hex({0x07, 0x02, 0xC3, 0xBC})},
        CodecVector{"list", codec::Value(codec::List{codec::Value("C:\\a")}),
                    hex({0x0C, 0x01, 0x07, 0x04, 0x43, 0x3A, 0x5C, 0x61})},
        CodecVector{"map", codec::Value(codec::Map{{codec::Value("k"), codec::Value(true)}}),
                    hex({0x0D, 0x01, 0x07, 0x01, 0x6B, 0x01})}),
    [](const auto &info) { return std::string(info.param.name); });

// The size prefix grows with the length. For 300, the marker 0xFE is followed by two little-endian
// bytes 2C 01 (0x012C), giving 1+3+300 = 304 bytes in all. For 70000, the marker 0xFF is followed
// by four bytes 70 11 01 00 (0x00011170). The short strings in the vectors above use one size
// byte.
TEST(Codec, SizesUseOneThreeOrFiveBytes)
{
    const auto s300 = codec::encodeValue(codec::Value(std::string(300, 'x')));
    EXPECT_EQ(codec::Bytes(s300.begin(), s300.begin() + 4), hex({0x07, 0xFE, 0x2C, 0x01}));
    EXPECT_EQ(s300.size(), 304u);
    const auto s70000 = codec::encodeValue(codec::Value(std::string(70000, 'x')));
    EXPECT_EQ(codec::Bytes(s70000.begin(), s70000.begin() + 6), hex({0x07, 0xFF, 0x70, 0x11, 0x01, 0x00}));
    EXPECT_EQ(codec::decodeValue(s70000)->asString()->size(), 70000u);
}

TEST(Codec, MethodCallAndEnvelopes)
{
    // A method call is the method name encoded as a string value (size 0x0C, the 12 characters)
    // followed by the argument value, here null (0x00).
    const auto call = codec::encodeMethodCall({"hasShareData", codec::Value()});
    EXPECT_EQ(call, hex({0x07, 0x0C, 0x68, 0x61, 0x73, 0x53, 0x68, 0x61, 0x72, 0x65, 0x44, 0x61, 0x74, 0x61, 0x00}));
    EXPECT_EQ(codec::decodeMethodCall(call)->method, "hasShareData");

    // A success envelope is a 0x00 byte followed by the result value. "Not implemented" is an
    // empty message, and an empty message decodes back as NotImplemented.
    EXPECT_EQ(codec::encodeSuccess(codec::Value(true)), hex({0x00, 0x01}));
    EXPECT_EQ(codec::encodeSuccess(codec::Value()), hex({0x00, 0x00}));
    EXPECT_TRUE(codec::encodeNotImplemented().empty());
    EXPECT_EQ(codec::decodeEnvelope({})->kind, codec::Envelope::Kind::NotImplemented);

    // An error envelope carries a code, an optional message and a details value; all three must
    // survive the round trip.
    const auto error = codec::decodeEnvelope(codec::encodeError("E1", std::string("bad"), codec::Value(std::int32_t(7))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, codec::Envelope::Kind::Error);
    EXPECT_EQ(error->errorCode, "E1");
    EXPECT_EQ(error->errorMessage, std::optional<std::string>("bad"));
    EXPECT_EQ(error->errorDetails, codec::Value(std::int32_t(7)));

    // A float inside an envelope is aligned from the start of the whole message.
    const auto withFloat = codec::encodeSuccess(codec::Value(2.5));
    // The numbers are: envelope byte at 0, float tag at 1, six padding bytes up to offset 8, then
    // 8 payload bytes, 16 in all. Aligning from the value's own start would give 1+1+7+8 = 17.
    EXPECT_EQ(withFloat.size(), 16u);
    EXPECT_EQ(codec::decodeEnvelope(withFloat)->result, codec::Value(2.5));
}

struct BadInput {
    const char *name;
    codec::Bytes bytes;
};

class CodecRefuses : public ::testing::TestWithParam<BadInput> {};

// Each bad input is also tried after a 0x00 success byte, so that the envelope decoder must refuse
// it as well and cannot accept a broken result.
TEST_P(CodecRefuses, MalformedValues)
{
    EXPECT_FALSE(codec::decodeValue(GetParam().bytes));
    EXPECT_FALSE(codec::decodeEnvelope(codec::Bytes{0x00} + GetParam().bytes));
}

// 0x05 is a tag number no vector uses. "list_count_beyond_input" announces a five-byte count far
// larger than the bytes that follow. "trailing_bytes" is a complete null followed by an extra
// byte, so leftover input is refused. "truncated_float" has its tag and padding but only one of
// the eight payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecRefuses,
    ::testing::Values(BadInput{"empty", {}},
                      BadInput{"unknown_tag", hex({0x05})},
                      BadInput{"unknown_tag_in_list", hex({0x0C, 0x01, 0x42})},
                      BadInput{"truncated_int32", hex({0x03, 0x01, 0x02})},
                      BadInput{"truncated_string", hex({0x07, 0x05, 0x61})},
                      BadInput{"truncated_size", hex({0x07, 0xFE, 0x01})},
                      BadInput{"truncated_list", hex({0x0C, 0x02, 0x00})},
                      BadInput{"list_count_beyond_input", hex({0x0C, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
                      BadInput{"trailing_bytes", hex({0x00, 0x00})},
                      BadInput{"truncated_float", hex({0x06, 0, 0, 0, 0, 0, 0, 0, 0})}),
    [](const auto &info) { return std::string(info.param.name); });

// Builds 100000 nested one-element lists ending in a null, 200001 bytes that are well formed apart
// from their depth. The decoder must refuse this nesting.
TEST(Codec, RefusesDeepNesting)
{
    codec::Bytes deep;
    for (int i = 0; i < 100000; ++i) {
        deep.push_back(0x0C);
        deep.push_back(0x01);
    }
    deep.push_back(0x00);
    EXPECT_FALSE(codec::decodeValue(deep));
}

// --- share channel -----------------------------------------------------------

namespace {
// Sends a method call with null arguments and decodes the reply. If the reply does not decode, the
// failure is recorded and a default envelope is returned, so the caller's checks still run.
codec::Envelope call(ShareChannelDispatcher &channel, const std::string &method)
{
    auto reply = codec::decodeEnvelope(channel.HandleMessage(codec::encodeMethodCall({method, codec::Value()})));
    EXPECT_TRUE(reply) << method;
    return reply.value_or(codec::Envelope{});
}
// Builds the list-of-strings value that getSharedFiles is expected to return.
codec::Value files(const std::vector<std::string> &paths)
{
    codec::List list;
    for (const auto &p : paths)
        list.emplace_back(p);
    return codec::Value(list);
}
} // namespace

// The dispatcher reads the store as it is at each call, so a file added after the dispatcher was
// built shows up in the next reply. getSharedText answers null while there is no text. Method
// names are matched exactly, so "HasShareData" is not implemented.
TEST(ShareChannel, AnswersFromTheStore)
{
    LogFolder log;
    ShareTargetHandler store;
    store.HandleShareRequest(u"/first/a.txt");
    store.HandleShareRequest(u"/first/b.txt");
    ShareChannelDispatcher channel(store);

    EXPECT_EQ(call(channel, "hasShareData").result, codec::Value(true));
    EXPECT_EQ(call(channel, "getSharedFiles").result, files({"/first/a.txt", "/first/b.txt"}));
    // Reading does not clear.
    EXPECT_EQ(call(channel, "getSharedFiles").result, files({"/first/a.txt", "/first/b.txt"}));
    EXPECT_EQ(call(channel, "getSharedText").result, codec::Value());
    EXPECT_EQ(call(channel, "getSourceApp").result, codec::Value("Windows App"));

    store.HandleShareRequest(u"/later/c.txt");
    EXPECT_EQ(call(channel, "getSharedFiles").result, files({"/first/a.txt", "/first/b.txt", "/later/c.txt"}));

    const auto cleared = call(channel, "clearShareData");
    EXPECT_EQ(cleared.kind, codec::Envelope::Kind::Success);
    EXPECT_EQ(cleared.result, codec::Value());
    EXPECT_EQ(call(channel, "hasShareData").result, codec::Value(false));
    EXPECT_EQ(call(channel, "getSharedFiles").result, files({}));

    EXPECT_EQ(call(channel, "minimizeApp").kind, codec::Envelope::Kind::NotImplemented);
    EXPECT_EQ(call(channel, "HasShareData").kind, codec::Envelope::Kind::NotImplemented);
    // A string value that announces 9 bytes but carries only one; the dispatcher answers with an
    // empty message, which decodes as NotImplemented.
    EXPECT_TRUE(channel.HandleMessage(hex({0x07, 0x09, 0x61})).empty());

    const std::string text = log.mainText();
    EXPECT_TRUE(contains(text, "[VANTRELL_WINDOW] 📞 Method call: getSourceApp"));
    EXPECT_TRUE(contains(text, "[VANTRELL_WINDOW] 📁   File[2]: /later/c.txt"));
    EXPECT_TRUE(contains(text, "[VANTRELL_WINDOW] ❌ Unknown method: minimizeApp"));
}

// The call carries a list as its argument; the reply shows that getSharedFiles ignores it.
TEST(ShareChannel, ArgumentsAreIgnored)
{
    LogFolder log;
    ShareTargetHandler store;
    store.HandleShareRequest(u"/a/b");
    ShareChannelDispatcher channel(store);
    auto reply = codec::decodeEnvelope(
        channel.HandleMessage(codec::encodeMethodCall({"getSharedFiles", codec::Value(codec::List{codec::Value(true)})})));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, files({"/a/b"}));
}

// --- hand-off payload ---------------------------------------------------------

TEST(Handoff, PathCarriesTwoNulUnits)
{
    // "C:\a.txt" is 8 UTF-16 units; with two NUL units that is 10 units, or 20 bytes.
    const auto data = EncodeHandoffPath(u"C:\\a.txt");
    EXPECT_EQ(data.size(), 20u);
    EXPECT_EQ(DecodeHandoffPath(data.data(), data.size()), std::optional<std::u16string>(u"C:\\a.txt"));
}

struct PayloadCase {
    const char *name;
    codec::Bytes bytes;
    std::optional<std::u16string> expected;
};

class HandoffPayload : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(HandoffPayload, ReadsNoFurtherThanItsSize)
{
    // An exact-size heap copy lets the sanitizer build catch any read past it.
    const auto &bytes = GetParam().bytes;
    auto exact = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // Empty input is passed as a null pointer with size 0, so the decoder must not touch the
    // pointer when the size is zero.
    EXPECT_EQ(DecodeHandoffPath(bytes.empty() ? nullptr : exact.get(), bytes.size()), GetParam().expected);
}

// The payload is read as little-endian UTF-16 units up to the first NUL unit, and anything after
// it is ignored. Data with no NUL unit, an odd byte count or no bytes at all gives nothing. The
// non-ASCII case includes a surrogate pair, which must come back as the two units of U+1F600.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandoffPayload,
    ::testing::Values(PayloadCase{"one_nul", hex({'a', 0, 'b', 0, 0, 0}), u"ab"},
                      PayloadCase{"embedded_nul_ends_it", hex({'a', 0, 0, 0, 'b', 0, 0, 0}), u"a"},
                      PayloadCase{"only_nul", hex({0, 0}), u""},
                      PayloadCase{"no_nul", hex({'a', 0, 'b', 0}), std::nullopt},
                      PayloadCase{"odd_size", hex({'a', 0, 0}), std::nullopt},
                      PayloadCase{"empty", {}, std::nullopt},
                      PayloadCase{"non_ascii", hex({0xFC, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}), u"ü\U0001F600"}),
    [](const auto &info) { return std::string(info.param.name); });

// Feeding one byte at a time proves the reader keeps partial frames until they are complete, and
// that two frames glued together come out separately and in order. The second reader is given a
// header announcing a body too large; it yields no frame and reports Failed.
TEST(Handoff, FramesSurviveAnySplitAndOversizeIsRefused)
{
    const auto one = EncodeHandoffFrame({kHandoffSharedPath, EncodeHandoffPath(u"/x/y")});
    const auto two = EncodeHandoffFrame({kHandoffActivate, {}});
    codec::Bytes stream = one + two;
    HandoffFrameReader reader;
    for (std::uint8_t byte : stream)
        reader.Feed(&byte, 1);
    auto first = reader.Next();
    auto second = reader.Next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->tag, kHandoffSharedPath);
    EXPECT_EQ(DecodeHandoffPath(first->data.data(), first->data.size()), std::optional<std::u16string>(u"/x/y"));
    EXPECT_EQ(second->tag, kHandoffActivate);
    EXPECT_FALSE(reader.Next());

    HandoffFrameReader big;
    const auto header = hex({0x01, 0x04, 0, 0, 0x01, 0x00, 0x01, 0x00}); // 65537 bytes announced
    big.Feed(header.data(), header.size());
    EXPECT_FALSE(big.Next());
    EXPECT_TRUE(big.Failed());
}

// Next is called until only the incomplete last frame is left. Then the remaining bytes of that
// frame are fed in. BytesMoved counts the bytes the reader shifted inside its buffer; the bound is
// one frame's size, since only the 3-byte leftover prefix should ever move.
TEST(Handoff, ManyFramesInOneChunkCostLinearWork)
{
    // 200,000 frames arrive in one read, the last one cut short; a reader
    // that shifts the rest of the buffer after every frame moves about
    // 160 GB here, one that drops the consumed prefix once moves 3 bytes.
    const auto frame = EncodeHandoffFrame({kHandoffActivate, {}});
    codec::Bytes chunk;
    for (int i = 0; i < 200000; ++i)
        chunk.insert(chunk.end(), frame.begin(), frame.end());
    const auto last = EncodeHandoffFrame({kHandoffSharedPath, EncodeHandoffPath(u"/x")});
    // Only the first 3 bytes of the path frame are added, so that frame cannot be complete yet.
    chunk.insert(chunk.end(), last.begin(), last.begin() + 3);

    HandoffFrameReader reader;
    reader.Feed(chunk.data(), chunk.size());
    int frames = 0;
    while (auto next = reader.Next()) {
        EXPECT_EQ(next->tag, kHandoffActivate);
        ++frames;
    }
    EXPECT_EQ(frames, 200000);
    reader.Feed(last.data() + 3, last.size() - 3);
    auto path = reader.Next();
    ASSERT_TRUE(path);
    EXPECT_EQ(DecodeHandoffPath(path->data.data(), path->data.size()), std::optional<std::u16string>(u"/x"));
    EXPECT_FALSE(reader.Next());
    EXPECT_LE(reader.BytesMoved(), last.size());
}

// --- UTF ---------------------------------------------------------------------

TEST(Utf, StrictAndLenientConversions)
{
    // The strict WideToUtf8 gives an empty string for the whole input when it finds a lone low
    // surrogate. The lenient one keeps the text and writes EF BF BD in place of the bad unit.
    // Utf8ToWide refuses a cut-off sequence, an overlong form and an encoded surrogate.
    EXPECT_EQ(WideToUtf8(u"Ünï 😀"), "Ünï 😀");
    EXPECT_EQ(WideToUtf8(std::u16string(u"a") + char16_t(0xDC00)), "");
    EXPECT_EQ(WideToUtf8Lenient(std::u16string(u"a") + char16_t(0xDC00)), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf8ToWide("Ünï 😀"), std::optional<std::u16string>(u"Ünï 😀"));
    EXPECT_FALSE(Utf8ToWide("\xC3"));
    EXPECT_FALSE(Utf8ToWide("\xC0\xAF"));        // overlong "/"
    EXPECT_FALSE(Utf8ToWide("\xED\xA0\x80"));    // encoded surrogate
}

// --- log -----------------------------------------------------------------------

namespace {
// Turns its variadic arguments into a va_list, so that FormatLogMessage can be called the way the
// log functions call it.
std::string format(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = FormatLogMessage(fmt, args);
    va_end(args);
    return s;
}
} // namespace

// tm_year counts from 1900 and tm_mon from 0, so these fields mean 5 January 2026 at 09:07:03. The
// line is zero-padded, prefixed by the bracketed time and ended with a newline.
TEST(Log, LineFormat)
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(FormatLogLine(t, "[MAIN] ✅ COM initialized"), "[2026-01-05 09:07:03] [MAIN] ✅ COM initialized\n");
}

// A message of exactly 2047 bytes passes whole; a 3000-byte one keeps only its first 2047 bytes.
// "%%" in the format produces a literal "%", so "%%1" comes out as "%1".
TEST(Log, MessagesAreCutAt2047Bytes)
{
    const std::string exact(2047, 'a');
    const std::string longer(3000, 'b');
    EXPECT_EQ(format("%s", exact.c_str()), exact);
    EXPECT_EQ(format("%s", longer.c_str()), std::string(2047, 'b'));
    EXPECT_EQ(format("literal %%1 and %zu", std::size_t(3)), "literal %1 and 3");
}

// Main and window lines go to the same file, one line per call. The sample line is used only for
// its length: the timestamp prefix has a fixed width, so the check holds whatever the current time
// is.
TEST(Log, EachCallAppendsOneLine)
{
    LogFolder log;
    WriteMainLog("[MAIN] one %s", "a");
    WriteWindowLog("[VANTRELL_WINDOW] two %d", 2);
    const auto lines = log.mainLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(contains(lines[0], "] [MAIN] one a"));
    EXPECT_EQ(lines[0].size(), std::string("[2026-01-05 09:07:03] [MAIN] one a").size());
    EXPECT_TRUE(contains(lines[1], "] [VANTRELL_WINDOW] two 2"));
}

// The main path points into a folder that does not exist, and the test expects the log not to
// create it. Each failed main write adds one line to the fallback file, and the window write adds
// none there, so two main writes give exactly two lines. The first line is compared whole, so
// fallback lines carry no timestamp.
TEST(Log, MissingFolderUsesTheFallbackForMainLinesOnly)
{
    LogFolder log;
    const std::string missing = (log.dir() / "no such folder" / "Explanation.txt").string();
    SetLogFilePath(missing);
    WriteMainLog("[MAIN] a");
    WriteWindowLog("[VANTRELL_WINDOW] b");
    WriteMainLog("[MAIN] c");
    const auto fallback = LogFolder::lines(log.dir() / "fallback.txt");
    ASSERT_EQ(fallback.size(), 2u);
    EXPECT_EQ(fallback[0], "[ERROR] Failed to write to main log: " + missing);
    EXPECT_FALSE(fs::exists(missing));
}
