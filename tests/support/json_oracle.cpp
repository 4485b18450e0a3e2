// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "json_oracle.h"

#include <set>
#include <vector>

namespace zt {

namespace {

// One set of keys per object being read: the callback sees every key as it
// comes, and a second sighting in the same object is a refusal.
Json ParseOne(const std::string& text, std::string* error) {
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json doc = Json::parse(text, callback);
    if (!duplicate.empty()) {
      *error = "the key \"" + duplicate + "\" is repeated in an object";
      return Json(Json::value_t::discarded);
    }
    error->clear();
    return doc;
  } catch (const Json::exception& e) {
    *error = e.what();
  }
  return Json(Json::value_t::discarded);
}

}  // namespace

Json ParseJson(const std::string& text, std::string* error) { return ParseOne(text, error); }

// Each document of the stream ends where its outermost object closes: the
// tools print one object per image, each starting with '{' at a line start
// and ending with "}\n" at a line start.
std::vector<Json> ParseJsonStream(const std::string& text, std::string* error) {
  std::vector<Json> docs;
  error->clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\n}\n", start);
    if (end == std::string::npos) {
      *error = "a document does not end in \"}\" on a line of its own";
      return docs;
    }
    docs.push_back(ParseOne(text.substr(start, end + 3 - start), error));
    if (!error->empty()) return docs;
    start = end + 3;
  }
  return docs;
}

}  // namespace zt
