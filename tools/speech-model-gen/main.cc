// quillon-speech-model-gen: writes a speech model file with random weights, for tests and the
// benchmark. Usage:
//   quillon-speech-model-gen --out FILE [--size test|tiny.en|base.en] [--seed N] [--f32]
//       [--width N --heads N --layers N]   (other dimensions than a named size)
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/speech-model-gen/model_gen.h"

int main(int argc, char** argv) {
  CLI::App app{"Writes a whisper model file with random weights (for tests; it transcribes nothing real)"};
  std::string out;
  std::string size = "test";
  uint64_t seed = 1;
  bool f32 = false;
  int width = 0, heads = 0, layers = 0;
  app.add_option("--out", out, "the file to write")->required();
  app.add_option("--size", size, "test, tiny.en or base.en")->check(CLI::IsMember({"test", "tiny.en", "base.en"}));
  app.add_option("--seed", seed, "random seed");
  app.add_flag("--f32", f32, "float32 weights instead of float16");
  app.add_option("--width", width, "state width (overrides the size)");
  app.add_option("--heads", heads, "attention heads");
  app.add_option("--layers", layers, "layers on each side");
  CLI11_PARSE(app, argc, argv);
  quillon::TestModelOptions options;
  options.dims = size == "tiny.en" ? quillon::tinyEnDims()
                 : size == "base.en" ? quillon::baseEnDims()
                                     : quillon::testModelDims();
  if (width > 0) options.dims.nAudioState = options.dims.nTextState = width;
  if (heads > 0) options.dims.nAudioHead = options.dims.nTextHead = heads;
  if (layers > 0) options.dims.nAudioLayer = options.dims.nTextLayer = layers;
  options.dims.ftype = f32 ? 0 : 1;
  options.seed = seed;
  if (quillon::Status s = quillon::writeTestModel(out, options); !s.ok()) {
    std::cerr << "quillon-speech-model-gen: " << s.error().message << "\n";
    return 1;
  }
  return 0;
}
