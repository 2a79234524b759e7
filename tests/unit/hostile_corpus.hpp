#pragma once

#include <string>
#include <vector>

// One adversarial text of standin/site/hostile/corpus.json, as native code
// receives it.
struct HostileText {
  std::string name;
  std::string cls;
  std::string text;
  bool opens = false;
};

// The entries that native code can receive; the page-only ones (lone UTF-16
// surrogates) are left out. Throws when the file cannot be read.
std::vector<HostileText> loadHostileCorpus(const std::string &path);
