// A command line written as one string in a table of test cases, split at
// spaces into its arguments.
#pragma once

#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}
