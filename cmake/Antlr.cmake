# ANTLR 2.7.7: the tool (Java) generates lexers and parsers into the build tree at build time; the
# runtime is linked as the position-independent static library (the plain one fails inside shared
# objects). No CMake or pkg-config files ship with either.
find_package(Java REQUIRED COMPONENTS Runtime)
include(UseJava)
find_jar(ANTLR_JAR NAMES antlr PATHS /usr/share/java)
find_library(ANTLR_RUNTIME_LIBRARY NAMES antlr-pic antlr)
find_path(ANTLR_INCLUDE_DIR antlr/CharScanner.hpp)
if(NOT ANTLR_JAR OR NOT ANTLR_RUNTIME_LIBRARY OR NOT ANTLR_INCLUDE_DIR)
  message(FATAL_ERROR "ANTLR 2 not found: install the packages antlr and libantlr-dev")
endif()

if(NOT TARGET Antlr2::Runtime)
  add_library(Antlr2::Runtime STATIC IMPORTED GLOBAL)
  set_target_properties(Antlr2::Runtime PROPERTIES
    IMPORTED_LOCATION "${ANTLR_RUNTIME_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ANTLR_INCLUDE_DIR}")
endif()

# corvane_antlr_grammar(<target>
#   GRAMMAR <file.g>                      the grammar to generate from
#   OUTPUTS <name>...                     every file the tool writes for it, names only
#   [BASES <base.g>...]                   grammars it extends (ANTLR grammar inheritance, -glib)
#   [VOCABULARIES <XTokenTypes.txt>...])  vocabularies it imports (importVocab)
#
# Runs the tool on the grammar into <current binary dir>/antlr and compiles the generated .cpp files
# into <target>, with warnings off for those files only; that directory goes on the target's include
# path (PUBLIC for libraries), so users include the generated headers by name.
#
# OUTPUTS must list exactly what the tool writes, or Ninja reruns it every build: for a lexer L
# exporting vocabulary V, "L.cpp L.hpp VTokenTypes.hpp VTokenTypes.txt"; for a parser P,
# "P.cpp P.hpp PTokenTypes.hpp PTokenTypes.txt" (a parser exports its own vocabulary too). With BASES
# the tool also writes "expanded<grammar file name>"; the function adds that one itself.
#
# VOCABULARIES are the files the tool must find: a committed vocabulary beside the grammars, or the
# TokenTypes.txt that another call of this function generates (give the name only when that call is
# in the same directory, else the full path). A relative name that exists under the current source
# directory is that file; any other relative name is taken from this directory's generated files.
# The tool looks for vocabularies in its output directory and its working directory, so a grammar
# may import vocabularies from one other directory at most.
#
# Example, a lexer extending the shared layer and a parser on its vocabulary:
#   corvane_antlr_grammar(corvane_netfiles GRAMMAR grammars/NetworkFileLexer.g
#     BASES grammars/LexerBase.g VOCABULARIES grammars/NetworkCommonTokenTypes.txt
#     OUTPUTS CNetworkFileLexer.cpp CNetworkFileLexer.hpp
#             NetworkFileTokenTypes.hpp NetworkFileTokenTypes.txt)
#   corvane_antlr_grammar(corvane_netfiles GRAMMAR grammars/NetworkFileParser.g
#     VOCABULARIES NetworkFileTokenTypes.txt
#     OUTPUTS CNetworkFileParser.cpp CNetworkFileParser.hpp
#             CNetworkFileParserTokenTypes.hpp CNetworkFileParserTokenTypes.txt)
function(corvane_antlr_grammar target)
  cmake_parse_arguments(ARG "" "GRAMMAR" "OUTPUTS;BASES;VOCABULARIES" ${ARGN})
  if(NOT ARG_GRAMMAR OR NOT ARG_OUTPUTS)
    message(FATAL_ERROR "corvane_antlr_grammar(${target}): GRAMMAR and OUTPUTS are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "corvane_antlr_grammar(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/antlr")
  get_filename_component(grammar "${ARG_GRAMMAR}" ABSOLUTE)
  get_filename_component(grammar_name "${grammar}" NAME)
  get_filename_component(workdir "${grammar}" DIRECTORY)

  set(outputs "")
  set(sources "")
  foreach(name IN LISTS ARG_OUTPUTS)
    list(APPEND outputs "${outdir}/${name}")
    if(name MATCHES "\\.(cpp|hpp)$")
      list(APPEND sources "${outdir}/${name}")
    endif()
  endforeach()

  set(glib "")
  set(depends "${grammar}" "${ANTLR_JAR}")
  if(ARG_BASES)
    set(bases "")
    foreach(base IN LISTS ARG_BASES)
      get_filename_component(base "${base}" ABSOLUTE)
      list(APPEND bases "${base}")
      list(APPEND depends "${base}")
    endforeach()
    list(JOIN bases "$<SEMICOLON>" bases)
    set(glib -glib "${bases}")
    list(APPEND outputs "${outdir}/expanded${grammar_name}")
  endif()

  set(vocab_dir "")
  foreach(vocab IN LISTS ARG_VOCABULARIES)
    if(IS_ABSOLUTE "${vocab}")
      set(path "${vocab}")
    elseif(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${vocab}")
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${vocab}")
    else()
      set(path "${outdir}/${vocab}")
    endif()
    list(APPEND depends "${path}")
    get_filename_component(dir "${path}" DIRECTORY)
    if(NOT dir STREQUAL outdir)
      if(vocab_dir AND NOT vocab_dir STREQUAL dir)
        message(FATAL_ERROR "corvane_antlr_grammar(${target}): vocabularies of ${ARG_GRAMMAR} "
                            "lie in two directories: ${vocab_dir} and ${dir}")
      endif()
      set(vocab_dir "${dir}")
    endif()
  endforeach()
  if(vocab_dir)
    set(workdir "${vocab_dir}")
  endif()

  # The tool prints its banner on stderr and exits 1 on a grammar error.
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${outdir}"
    COMMAND "${Java_JAVA_EXECUTABLE}" -cp "${ANTLR_JAR}" antlr.Tool -o "${outdir}" ${glib} "${grammar}"
    DEPENDS ${depends}
    WORKING_DIRECTORY "${workdir}"
    COMMENT "ANTLR ${ARG_GRAMMAR}"
    VERBATIM)

  target_sources(${target} PRIVATE ${sources})
  set_source_files_properties(${sources} PROPERTIES GENERATED TRUE)
  # Generated code trips -Wall -Wextra (unused _saveIndex, shadowing); it is not ours to fix.
  set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-w")

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} "${outdir}")
  target_link_libraries(${target} ${scope} Antlr2::Runtime)
endfunction()
