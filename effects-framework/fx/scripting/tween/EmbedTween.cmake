# Writes OUTPUT: a source file that defines plimo::fx::scripting::tweenLibrarySource as the text
# of INPUT, the installed Tween.js. Run at build time, so the text follows `npm ci`.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "Tween.js not installed at ${INPUT}: run scripts/install-deps (npm ci)")
endif()
file(READ "${INPUT}" TWEEN_SOURCE)
string(FIND "${TWEEN_SOURCE}" ")tween_source\"" delimiter_found)
if(NOT delimiter_found EQUAL -1)
  message(FATAL_ERROR "Tween.js holds the embedding delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the installed Tween.js.\n"
  "#include \"effects-framework/fx/scripting/TweenLibrary.h\"\n\n"
  "namespace plimo::fx::scripting {\n\n"
  "const std::string tweenLibrarySource = R\"tween_source(${TWEEN_SOURCE})tween_source\";\n\n"
  "}  // namespace plimo::fx::scripting\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
