/*
 * Holds the fast seal reader, SealXml, against the general one, which parses the whole property
 * list and then hands the tree to ResourceSeal. The fast reader may decline input by returning
 * nothing, but when it answers, its result must equal the general reading. The tests approach this
 * rule from three sides: seals produced by the property-list writer, a table of hand-written forms
 * with the expected decision, and thousands of randomly damaged seals. One more test compares full
 * readings with readings for names only, through whichever reader takes the file.
 */
#include "scan/SealXml.h"

#include "platform/PropertyList.h"
#include "scan/ResourceSeal.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

using ResourceSeal::Contents;

namespace {

// What the general reader (the property-list library's tree) finds in `bytes`.
std::optional<Contents> generalReading(const std::string& bytes)
{
    // Nothing comes back in two cases: the bytes are not a dictionary, or they are one but
    // ResourceSeal finds no seal in it.
    const auto parsed = PropertyList::parseDictionary(bytes);
    return parsed ? ResourceSeal::read(*parsed) : std::nullopt;
}

// A seal as signing tools write it, through the same writer the codesign stand-in uses: both
// versions, every kind of record (hash data, hash/hash2, links, optional entries, nested code, a
// record of another type) and every kind of rule, with names that need escaping.
std::string writtenSeal(bool secondVersion = true)
{
    using Builder = PropertyList::Builder;
    // Lengths are those of real SHA-1 and SHA-256 values, and the fill bytes differ, so a
    // comparison shows which of the two hashes a reader picked.
    const std::string sha1(20, '\x11'), sha256(32, '\xee');
    // Built by a function because the same rules are needed for both versions, and each seal entry
    // takes over a builder of its own.
    auto rules = [] {
        Builder rules = Builder::dictionary();
        rules.setBoolean("^.*", true)
            .set("^Resources/.*\\.lproj/", std::move(Builder::dictionary().setBoolean("optional", true).setInteger("weight", 1000)))
            .set("^(.*/)?\\.DS_Store$", std::move(Builder::dictionary().setBoolean("omit", true).setInteger("weight", 2000)))
            .set("^(Frameworks|PlugIns)/", std::move(Builder::dictionary().setBoolean("nested", true).setInteger("weight", 10)))
            .setBoolean("^ignored$", false)
            .setString("^odd$", "not a rule");
        return rules;
    };
    // In the first version a record is the bare hash. The empty hash and the text entry are odd on
    // purpose: both readers have to treat them alike.
    Builder files = Builder::dictionary();
    files.setData("Resources/fr.lproj/Main.strings", sha1)
        .setData("Resources/Tom & Jerry <1>.txt", sha1)
        .setData("Resources/empty", "")
        .setString("Resources/odd", "recorded as text");
    Builder files2 = Builder::dictionary();
    // This record carries both hashes and the optional flag; the ones below have only some of the
    // fields, so that a missing field is covered as well as a present one.
    files2.set("Resources/fr.lproj/Main.strings", std::move(Builder::dictionary().setData("hash", sha1).setData("hash2", sha256).setBoolean("optional", true)))
        .set("Resources/Tom & Jerry <1>.txt", std::move(Builder::dictionary().setData("hash2", sha256)))
        .set("Resources/old", std::move(Builder::dictionary().setData("hash", sha1)))
        .set("Resources/fr_CA.lproj", std::move(Builder::dictionary().setString("symlink", "fr.lproj")))
        .set("Frameworks/Kit.framework", std::move(Builder::dictionary().setData("cdhash", sha1).setString("requirement", "cdhash H\"11\"")))
        .set("PlugIns/Calc.calcview", std::move(Builder::dictionary().setString("requirement", "identifier \"x\"")))
        .set("Resources/\"quoted\" 'name'", std::move(Builder::dictionary().setData("hash2", sha256).setInteger("size", 7)));
    Builder seal = Builder::dictionary();
    seal.set("files", std::move(files)).set("rules", rules());
    if (secondVersion)
        seal.set("files2", std::move(files2)).set("rules2", rules());
    return seal.xml();
}

// A plain seal around `files2` and `rules2` entries written by hand.
std::string handWritten(const std::string& files2, const std::string& rules2 = "<key>^.*</key><true/>",
                        const std::string& extra = "", const std::string& prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
{
    // The extra text goes in front of files2 at the top level. That is how a case can write files2
    // twice: it passes another files2 entry as extra, and the regular one follows.
    return prolog + "<plist version=\"1.0\">\n<dict>\n" + extra
         + "<key>files2</key>\n<dict>\n" + files2 + "</dict>\n<key>rules2</key>\n<dict>\n" + rules2 + "</dict>\n</dict>\n</plist>\n";
}

// `depth` arrays, one inside the other.
std::string nestedArrays(int depth)
{
    // Opening and closing tags grow side by side, so a depth of 2 gives two opening tags followed
    // by two closing ones, and a depth of 0 gives an empty string.
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<array>";
        close += "</array>";
    }
    return open + close;
}

} // namespace

TEST(SealXmlTest, ReadsWhatTheGeneralReaderReadsFromSealsAsSigningToolsWriteThem)
{
    for (const bool second : {true, false}) {
        const std::string bytes = writtenSeal(second);
        const auto fast = SealXml::read(bytes);
        const auto general = generalReading(bytes);
        ASSERT_TRUE(general.has_value());
        // Declining would be within the reader's contract, but for this form it would mean that
        // the fast path is never taken in practice, so an answer is required here.
        ASSERT_TRUE(fast.has_value()) << "the plain form is read here, not left to the general reader";
        EXPECT_EQ(*fast, *general) << (second ? "second version" : "first version only");
    }
    const auto seal = *SealXml::read(writtenSeal());
    // The same file is listed with a SHA-1 value in the first version, so finding the SHA-256
    // bytes shows that the second version wins when both are there.
    EXPECT_EQ(seal.files.at("Resources/Tom & Jerry <1>.txt").hash, std::string(32, '\xee'));
    EXPECT_EQ(seal.files.at("Resources/fr_CA.lproj").symlink, "fr.lproj");
    EXPECT_TRUE(seal.files.at("Frameworks/Kit.framework").nestedCode);
    // This record has only the old hash field, and the flag marks that its value is a SHA-1 one.
    EXPECT_TRUE(seal.files.at("Resources/old").sha1);
    ASSERT_EQ(seal.rules.size(), 4u); // the false rule and the text are no rules
}

TEST(SealXmlTest, AnswersOnlyInThePlainFormAndThenAsTheGeneralReaderDoes)
{
    // Line breaks and tabs surround the base64 text, as in indented lists, so the cases that use
    // it also show that white space inside data is skipped.
    const std::string data = "<data>\n\tERERERERERERERERERERERERERE=\n\t</data>";
    // When answers is false, the reader must decline and leave the bytes to the general reader.
    // That says nothing about whether the seal is valid: CDATA and numeric references are correct
    // XML and are still declined.
    struct Case {
        const char* what;
        std::string bytes;
        bool answers;
    };
    // Neighbouring rows mark the borders. A field written twice is accepted where nobody reads it,
    // as with size, but a file, hash, rule or top-level entry written twice is declined, because
    // the readers could differ on which one counts. A real weight of 1100 is taken, 1.5 is not.
    // Eight nested arrays pass and forty do not. The NUL case gives its length, 14, because the
    // string constructor would otherwise stop at the zero byte.
    const std::vector<Case> cases = {
        {"no prolog, bare plist tag, comments between elements",
         "<plist><!-- a --><dict><key>files2</key><!-- b --><dict/><key>rules2</key><dict><key>^.*</key><true/></dict></dict></plist>", true},
        {"an empty key, empty data and an empty string", handWritten("<key></key><data/><key>e</key><string/>"), true},
        {"a key in the empty form", handWritten("<key/><data/>"), false},
        {"named entities in keys and texts",
         handWritten("<key>a&amp;b&lt;&gt;&quot;&apos;</key><dict><key>symlink</key><string>x&amp;y</string></dict>"), true},
        {"a record of another type", handWritten("<key>a</key><true/><key>b</key><array><string>x</string></array>"), true},
        {"integer weights, a negative one as the list stores it",
         handWritten("<key>a</key>" + data, "<key>^a</key><dict><key>weight</key><integer>20</integer></dict>"
                                            "<key>^b</key><dict><key>weight</key><integer>-1</integer></dict>"
                                            "<key>^c</key><dict><key>weight</key><real>1100</real></dict>"), true},
        {"an unknown top-level entry of any kind",
         handWritten("<key>a</key>" + data, "<key>^.*</key><true/>", "<key>cdhashes</key><array><data>AA==</data><integer>3</integer></array>"), true},
        {"a field written twice that nobody reads",
         handWritten("<key>a</key><dict><key>size</key><integer>1</integer><key>size</key><integer>2</integer></dict>"), true},
        {"the first version when the second is missing",
         "<plist version=\"1.0\"><dict><key>files</key><dict><key>a</key>" + data +
             "</dict><key>rules</key><dict><key>^.*</key><true/></dict></dict></plist>", true},
        {"CDATA", handWritten("<key><![CDATA[a]]></key>" + data), false},
        {"a numeric character reference", handWritten("<key>&#38;</key>" + data), false},
        {"an unknown entity", handWritten("<key>&nbsp;</key>" + data), false},
        {"a comment inside a text", handWritten("<key>a<!-- x --></key>" + data), false},
        {"a file named twice", handWritten("<key>a</key>" + data + "<key>a</key><data>AA==</data>"), false},
        {"a hash written twice", handWritten("<key>a</key><dict><key>hash2</key><data>AA==</data><key>hash2</key><data>AQ==</data></dict>"), false},
        {"a top-level entry written twice", handWritten("<key>a</key>" + data, "<key>^.*</key><true/>", "<key>files2</key><dict/>"), false},
        {"a rule written twice", handWritten("", "<key>^.*</key><true/><key>^.*</key><false/>"), false},
        {"base64 with a broken group", handWritten("<key>a</key><data>ERE</data>"), false},
        {"base64 with a stray character", handWritten("<key>a</key><data>ER*=</data>"), false},
        {"a fractional weight", handWritten("", "<key>^a</key><dict><key>weight</key><real>1.5</real></dict>"), false},
        {"a weight with a leading zero", handWritten("", "<key>^a</key><dict><key>weight</key><integer>010</integer></dict>"), false},
        {"a date", handWritten("<key>a</key><date>2020-01-01T00:00:00Z</date>"), false},
        {"an attribute", handWritten("<key>a</key><data id=\"1\">AA==</data>"), false},
        {"text after the list", handWritten("") + "junk", false},
        {"a NUL byte", handWritten(std::string("<key>a\0b</key>", 14) + data), false},
        {"a document type with an internal subset",
         handWritten("<key>a</key>" + data, "<key>^.*</key><true/>", "", "<!DOCTYPE plist [<!ENTITY x \"y\">]>\n"), false},
        {"an empty plist tag", "<plist/>", false},
        {"a declaration that ends at its own question mark, then a stray tag",
         "<?><x?>" + handWritten("<key>a</key>" + data, "<key>^.*</key><true/>", "", ""), false},
        {"a declaration that ends at its own question mark", "<?>" + handWritten("<key>a</key>" + data, "<key>^.*</key><true/>", "", ""), true},
        {"a binary list", "bplist00\xd1\x01\x02", false},
        {"the second files without the second rules",
         "<plist><dict><key>files2</key><dict/><key>rules</key><dict><key>^.*</key><true/></dict></dict></plist>", false},
        {"nesting as deep as a seal's", handWritten("<key>a</key>" + nestedArrays(8)), true},
        {"nesting deeper than any seal", handWritten("<key>a</key>" + nestedArrays(40)), false},
    };
    for (const auto& test : cases) {
        const auto fast = SealXml::read(test.bytes);
        EXPECT_EQ(fast.has_value(), test.answers) << test.what;
        if (fast) {
            const auto general = generalReading(test.bytes);
            // An answer to bytes that the general reader refuses would be a wrong answer, so its
            // result has to exist before the two are compared.
            ASSERT_TRUE(general.has_value()) << test.what;
            EXPECT_EQ(*fast, *general) << test.what;
        }
    }
}

// A reading for names only is the full reading without hashes, from either reader.
TEST(SealXmlTest, AReadingForNamesOnlyIsTheFullReadingWithoutItsHashes)
{
    TempDir dir;
    std::string plain = writtenSeal();
    std::string other = plain; // a numeric reference leaves it to the general reader
    // The 15 characters replaced are exactly "Tom &amp; Jerry". Both spellings stand for the same
    // ampersand, so the file name stays the same while the numeric form makes the fast reader
    // decline. Only the first occurrence changes, and one is enough.
    other.replace(other.find("Tom &amp; Jerry"), 15, "Tom &#38; Jerry");
    ASSERT_FALSE(SealXml::read(other).has_value());
    for (const auto& bytes : {plain, other}) {
        const auto file = dir.path() / "CodeResources";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read back below.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        auto full = ResourceSeal::readSeal(file).contents;
        const auto names = ResourceSeal::readSeal(file, false).contents;
        ASSERT_TRUE(full && names);
        ASSERT_TRUE(full->files.at("Resources/Tom & Jerry <1>.txt").hash.has_value());
        // Both fields are cleared because sha1 only describes the hash. Whatever remains, such as
        // link targets, nested code and rules, has to match the reading for names only.
        for (auto& [relative, entry] : full->files) {
            entry.hash.reset();
            entry.sha1 = false;
        }
        EXPECT_EQ(*names, *full);
    }
}

// Whatever is done to a seal's bytes, an answer of the plain reader is the general reader's.
TEST(SealXmlTest, AgreesWithTheGeneralReaderOnEveryDamagedSealItAnswersFor)
{
    const std::string original = writtenSeal();
    // Mostly characters that matter in markup, entities, base64 and numbers, so that many edits
    // hit the syntax instead of merely spoiling a name.
    const std::string alphabet = "<>/&;=\"' \n\tabdefgiklnprstuy0123456789-+!?[]A";
    // A fixed seed lets a failing round come back when the same build is run again.
    std::mt19937 random(20261217);
    int answered = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string bytes = original;
        // One to three edits per round: removing up to 8 bytes, inserting one, overwriting one, or
        // copying up to 24 bytes from elsewhere in the seal. The copies produce doubled keys and
        // tags, which single characters hardly ever do. At most 24 bytes are lost, so the text
        // cannot become empty and the remainders below never divide by zero.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int edit = 0; edit < edits; ++edit) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0: bytes.erase(at, 1 + random() % 8); break;
            case 1: bytes.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            case 2: bytes[at] = alphabet[random() % alphabet.size()]; break;
            default: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 24)); break;
            }
        }
        const auto fast = SealXml::read(bytes);
        // Declining is allowed at any time, so such a round proves nothing and is not counted.
        if (!fast)
            continue;
        ++answered;
        const auto general = generalReading(bytes);
        ASSERT_TRUE(general.has_value()) << bytes;
        ASSERT_EQ(*fast, *general) << bytes;
    }
    // Edits that land in names and hashes keep the plain form, so a good share is answered.
    EXPECT_GT(answered, 250);
}
