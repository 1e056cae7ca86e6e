/*
 * Feeds XML text to engine::XmlReader and compares the delegate callbacks, which Recorder flattens
 * to strings, with an expected list. One table of documents drives a parameterised test that
 * parses each entry in chunks of three sizes and once whole, so the result may not depend on where
 * the input is cut. Two more tests go through parseFile, with files written under res/XML. A
 * document that is not well-formed must give false and no events at all.
 */
#include "engine/asset_lookup.h"
#include "engine/log.h"
#include "engine/xml_reader.h"
#include "support/asset_folder_test.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

/// Writes each event as one string: "<name a=1 b=2>", "</name>", "text:...".
class Recorder : public engine::XmlDelegate {
public:
  // Attributes are written in the order the container yields them, so an expected string pins that
  // order too: "id=3 zeta=z alpha=a" would not match a list sorted by key.
  void startElement(const std::string& name, const engine::XmlAttributes& attributes) override {
    std::string event = "<" + name;
    for (const auto& [key, value] : attributes) {
      event += ' ';
      event += key;
      event += '=';
      event += value;
    }
    events.push_back(event + ">");
  }
  void endElement(const std::string& name) override { events.push_back("</" + name + ">"); }
  void textHandler(const std::string& text) override { events.push_back("text:" + text); }

  // Grows with each callback and is not cleared, so every parse needs a new Recorder.
  std::vector<std::string> events;
};

// For a broken document the events list stays empty: even tags that were complete before the error
// must not reach the delegate.
struct XmlCase {
  const char* name;
  std::string document;
  bool wellFormed;
  std::vector<std::string> events;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name gtest looks for
void PrintTo(const XmlCase& c, std::ostream* out) { *out << c.name; }

// Gives 4290 bytes with 400 bare ampersands, so the text must go through escaped() before it is
// put into a document.
std::string longText() {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "cell " + std::to_string(i) + " & ";
  return text;
}

// Replaces only the ampersand, which is enough for longText(); a "<" would pass unchanged and open
// a tag.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

const XmlCase kCases[] = {
    {"AttributesInDocumentOrder",
     R"(<level id="3" zeta="z" alpha="a"><row>1 2 3</row></level>)",
     true,
     {"<level id=3 zeta=z alpha=a>", "<row>", "text:1 2 3", "</row>", "</level>"}},
    {"SelfClosingElement", "<a><b x=\"1\"/></a>", true, {"<a>", "<b x=1>", "</b>", "</a>"}},
    {"Cdata", "<a><![CDATA[x < y & z]]></a>", true, {"<a>", "text:x < y & z", "</a>"}},
    {"Entities",
     R"(<a t="&lt;q&gt;">salt &amp; pepper &#65;</a>)",
     true,
     {"<a t=<q>>", "text:salt & pepper A", "</a>"}},
    {"TextCdataAndCommentJoinIntoOneNode",
     "<a>one<![CDATA[two]]>thr<!-- note -->ee</a>",
     true,
     {"<a>", "text:onetwothree", "</a>"}},
    {"WhiteSpaceSeparatorsGiveNoEvent",
     "<?xml version=\"1.0\"?>\n<r>\n  <c/>\n\t<c/>\r\n</r>\n",
     true,
     {"<r>", "<c>", "</c>", "<c>", "</c>", "</r>"}},
    {"TextIsNotTrimmed", "<a>  padded text \n</a>", true, {"<a>", "text:  padded text \n", "</a>"}},
    {"MixedContent",
     "<p>head <b>bold</b> tail</p>",
     true,
     {"<p>", "text:head ", "<b>", "text:bold", "</b>", "text: tail", "</p>"}},
    {"MultiByteText",
     "<a>h\xC3\xA9llo \xE2\x98\x83</a>",
     true,
     {"<a>", "text:h\xC3\xA9llo \xE2\x98\x83", "</a>"}},
    {"LongTextIsOneEvent",
     "<a>" + escaped(longText()) + "</a>",
     true,
     {"<a>", "text:" + longText(), "</a>"}},
    {"UnclosedTag", "<a><b>text</b>", false, {}},
    {"MismatchedTag", "<a><b></a></b>", false, {}},
    {"Garbage", "this is not xml", false, {}},
    {"Empty", "", false, {}},
    {"JunkAfterRoot", "<a/><b/>", false, {}},
    {"DuplicateAttribute", "<a x=\"1\" x=\"2\"/>", false, {}},
    {"UndefinedEntity", "<a>&nope;</a>", false, {}},
};

class XmlReaderCaseTest : public ::testing::TestWithParam<XmlCase> {
protected:
  void SetUp() override { engine::Log::instance().setEcho(false); }
  // The log is a shared instance, so the echo has to be turned on again for the tests that follow.
  void TearDown() override { engine::Log::instance().setEcho(true); }
};

TEST_P(XmlReaderCaseTest, DeliversEventsOnlyForWellFormedDocuments) {
  const XmlCase& c = GetParam();
  // Small chunks split text nodes, entities and multi-byte characters across expat buffers.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{65536}}) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk));
    Recorder recorder;
    engine::LogCapture capture;
    // At chunk size 1 the five characters of "&amp;" come in five chunks; 65536 exceeds the
    // longest document, so that pass is a single chunk.
    EXPECT_EQ(engine::XmlReader::parseInChunks(c.document, recorder, chunk), c.wellFormed);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(capture.contains("not well-formed"), !c.wellFormed);
  }
  Recorder whole;
  EXPECT_EQ(engine::XmlReader::parse(c.document, whole), c.wellFormed);
  EXPECT_EQ(whole.events, c.events);
}

// gtest builds test names from these strings, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Documents, XmlReaderCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

class XmlReaderFileTest : public test_support::AssetFolderTest {
protected:
  XmlReaderFileTest() : AssetFolderTest({"res/XML"}) {}
};

TEST_F(XmlReaderFileTest, ParsesFileFoundThroughAssetLookup) {
  dir_.write("res/XML/level7.xml", "<level n=\"7\"><data>1,2</data></level>");
  Recorder recorder;
  // The bare file name is enough; the reader has to find it under res/XML.
  EXPECT_TRUE(engine::XmlReader::parseFile("level7.xml", recorder));
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"<level n=7>", "<data>", "text:1,2", "</data>", "</level>"}));
}

TEST_F(XmlReaderFileTest, MissingOrBrokenFileFailsWithLogLine) {
  // The closing level tag comes while data is still open, which breaks the nesting.
  dir_.write("res/XML/broken.xml", "<level><data>1,2</level>");
  for (const std::string name : {"missing.xml", "broken.xml"}) {
    SCOPED_TRACE(name);
    Recorder recorder;
    engine::LogCapture capture;
    EXPECT_FALSE(engine::XmlReader::parseFile(name, recorder));
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_TRUE(capture.contains(name));
  }
}

} // namespace
