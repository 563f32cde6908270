# Turns a plain-text file into a C++ string literal at configure time.
#
# quorbel_embed_text(<input> <template> <output>) reads <input> byte for byte, checks that
# it is printable ASCII with CR LF line ends only (a checkout that turned them into LF, or
# an editor that slipped in a lone CR or a non-ASCII character, stops the configure step
# instead of shipping a text that the edit control shows wrongly), and writes <output>
# from <template> with @EMBED_LITERAL@ (the literal, one source line per text line) and
# @EMBED_SOURCE_NAME@. Changing <input> re-runs the configure step.

function(quorbel_embed_text input template output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${input})
  file(READ ${input} hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")

  set(literal "    \"")
  set(line 1)
  set(after_cr FALSE)
  foreach(byte IN LISTS bytes)
    if(after_cr AND NOT byte STREQUAL "0a")
      message(FATAL_ERROR "${input}:${line}: a CR that no LF follows; lines must end in CR LF")
    endif()
    if(byte STREQUAL "0d")
      set(after_cr TRUE)
      string(APPEND literal "\\r")
    elseif(byte STREQUAL "0a")
      if(NOT after_cr)
        message(FATAL_ERROR "${input}:${line}: a line ends in LF without CR; lines must end in CR LF "
                            "(check that git keeps the file as it is: .gitattributes)")
      endif()
      set(after_cr FALSE)
      math(EXPR line "${line} + 1")
      string(APPEND literal "\\n\"\n    \"")
    elseif(byte STREQUAL "22")
      string(APPEND literal "\\\"")
    elseif(byte STREQUAL "5c")
      string(APPEND literal "\\\\")
    elseif(byte STREQUAL "3f")
      # Escaped, so that no "??" pair can ever read as a trigraph.
      string(APPEND literal "\\?")
    else()
      math(EXPR code "0x${byte}")
      if(code LESS 32 OR code GREATER 126)
        message(FATAL_ERROR "${input}:${line}: byte 0x${byte} is not printable ASCII")
      endif()
      string(ASCII ${code} char)
      string(APPEND literal "${char}")
    endif()
  endforeach()
  if(after_cr)
    message(FATAL_ERROR "${input}:${line}: the text ends in a CR without LF")
  endif()
  if(literal MATCHES "\n    \"$")
    # The text ends with a line end: no empty literal after it.
    string(REGEX REPLACE "\n    \"$" "" literal "${literal}")
  else()
    string(APPEND literal "\"")
  endif()

  set(EMBED_LITERAL "${literal}")
  get_filename_component(EMBED_SOURCE_NAME ${input} NAME)
  configure_file(${template} ${output} @ONLY)
endfunction()
