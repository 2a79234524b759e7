#include "hostile_corpus.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

namespace {

std::string fromHex(const std::string &hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// prefix, then fill repeated and cut, then suffix: length bytes in all.
std::string expandLong(const nlohmann::json &recipe) {
  const auto prefix = recipe.at("prefix").get<std::string>();
  const auto fill = recipe.at("fill").get<std::string>();
  const auto suffix = recipe.at("suffix").get<std::string>();
  const auto length = recipe.at("length").get<std::size_t>();
  std::string text = prefix;
  text.reserve(length);
  while (text.size() + suffix.size() < length) {
    text += fill;
  }
  text.resize(length - suffix.size());
  return text + suffix;
}

} // namespace

std::vector<HostileText> loadHostileCorpus(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  const auto corpus = nlohmann::json::parse(in);
  std::vector<HostileText> texts;
  for (const auto &entry : corpus.at("entries")) {
    if (entry.contains("utf16")) {
      continue;
    }
    HostileText t{entry.at("name"), entry.at("cls"), {}, entry.at("opens")};
    if (entry.contains("hex")) {
      t.text = fromHex(entry.at("hex"));
    } else if (entry.contains("long")) {
      t.text = expandLong(entry.at("long"));
    } else {
      t.text = entry.at("text");
    }
    texts.push_back(std::move(t));
  }
  return texts;
}
