// layer_check MANIFEST SOURCE_ROOT: checks the tree against the libraries the build recorded; prints
// each finding as "file:line: text" and ends with 1 when there is any.

#include "layers/LayerCheck.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: layer_check MANIFEST SOURCE_ROOT\n";
        return 2;
    }
    std::ifstream manifest(argv[1]);
    if (!manifest) {
        std::cerr << "layer_check: cannot read " << argv[1] << "\n";
        return 2;
    }
    std::string error;
    const auto layers = layers::ReadManifest(manifest, error);
    if (!layers) {
        std::cerr << "layer_check: " << argv[1] << ": " << error << "\n";
        return 2;
    }
    const auto findings = layers::CheckTree(argv[2], *layers, layers::ProjectRules());
    for (const auto& finding : findings) {
        std::cout << finding.file;
        if (finding.line != 0)
            std::cout << ":" << finding.line;
        std::cout << ": " << finding.text << "\n";
    }
    std::cout << layers->size() << " libraries checked, " << findings.size() << " findings\n";
    return findings.empty() ? 0 : 1;
}
