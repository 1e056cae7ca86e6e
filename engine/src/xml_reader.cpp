/*
 * Parses an XML document with expat and reports it to a delegate as start, end and text events.
 * The expat handlers only append to `ParseState`; the delegate is called after the whole document
 * has parsed, so a malformed one produces a log line and no call-backs. `parseFile` loads the
 * contents and `parse` picks the chunk size, both ending in `parseInChunks`.
 */
#include "engine/xml_reader.h"

#include "engine/asset_lookup.h"
#include "engine/log.h"

#include <algorithm>
#include <climits>
#include <expat.h>
#include <memory>

namespace engine {

namespace {

enum class EventKind { Start, End, Text };

// Owns copies, because expat's strings are valid only during the handler call.
struct Event {
  EventKind kind;
  std::string name; // element name, or the text of a text node
  XmlAttributes attributes;
};

// expat may split one run of text over several calls, so the pieces gather in `text` until the
// next tag.
struct ParseState {
  std::vector<Event> events;
  std::string text;

  void flushText() {
    if (text.empty()) return;
    // Indentation between tags is dropped, but text with any other character keeps its surrounding
    // spaces.
    const bool onlySpace = std::all_of(text.begin(), text.end(), [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
    if (!onlySpace) events.push_back({EventKind::Text, std::move(text), {}});
    // Needed after the move too, which leaves the string in an unspecified state.
    text.clear();
  }
};

void XMLCALL onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
  auto& state = *static_cast<ParseState*>(userData);
  state.flushText();
  Event event{EventKind::Start, name, {}};
  // Names and values alternate in the array, and a null ends it.
  for (const XML_Char** a = attributes; a != nullptr && *a != nullptr; a += 2) {
    event.attributes.emplace_back(a[0], a[1]);
  }
  state.events.push_back(std::move(event));
}

void XMLCALL onEnd(void* userData, const XML_Char* name) {
  auto& state = *static_cast<ParseState*>(userData);
  // Flushed first so that the text comes before the end of its element.
  state.flushText();
  state.events.push_back({EventKind::End, name, {}});
}

void XMLCALL onText(void* userData, const XML_Char* text, int length) {
  auto& state = *static_cast<ParseState*>(userData);
  state.text.append(text, static_cast<std::size_t>(length));
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

constexpr std::size_t kDefaultChunk = std::size_t{64} * 1024;

} // namespace

bool XmlReader::parse(std::string_view document, XmlDelegate& delegate) {
  return parseInChunks(document, delegate, kDefaultChunk);
}

bool XmlReader::parseInChunks(std::string_view document, XmlDelegate& delegate,
                              std::size_t chunkSize) {
  const std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) {
    log("XmlReader: cannot create the XML parser");
    return false;
  }
  ParseState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(parser.get(), onText);

  // expat takes int lengths, so huge documents must be chunked anyway.
  chunkSize = std::clamp<std::size_t>(chunkSize, 1, INT_MAX);
  std::size_t offset = 0;
  bool ok = true;
  // Runs at least once: an empty document still needs the final call, which is where expat reports
  // the missing root element. A 150000-byte document in chunks of 65536 goes in as 65536, 65536
  // and 18928 bytes, the last marked final.
  do {
    const std::size_t length = std::min(chunkSize, document.size() - offset);
    const bool last = offset + length == document.size();
    ok = XML_Parse(parser.get(), document.data() + offset, static_cast<int>(length),
                   last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
    offset += length;
  } while (ok && offset < document.size());

  if (!ok) {
    log("XmlReader: not well-formed at line %lu, column %lu: %s",
        static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
        static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser.get())),
        XML_ErrorString(XML_GetErrorCode(parser.get())));
    return false;
  }

  for (const auto& event : state.events) {
    switch (event.kind) {
    case EventKind::Start:
      delegate.startElement(event.name, event.attributes);
      break;
    case EventKind::End:
      delegate.endElement(event.name);
      break;
    case EventKind::Text:
      delegate.textHandler(event.name);
      break;
    }
  }
  return true;
}

bool XmlReader::parseFile(const std::string& fileName, XmlDelegate& delegate) {
  const auto contents = AssetLookup::instance().getContents(fileName);
  if (!contents) {
    log("XmlReader: cannot read %s", fileName.c_str());
    return false;
  }
  if (!parse(*contents, delegate)) {
    // `parse` has logged the position already; this adds the file name, which it does not know.
    log("XmlReader: %s is not a well-formed XML document", fileName.c_str());
    return false;
  }
  return true;
}

} // namespace engine
