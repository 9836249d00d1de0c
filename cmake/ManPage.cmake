cmake_minimum_required(VERSION 3.20)
# Makes the manual page rastra(1) from the tool's own --help texts, so the two
# never differ: the main help, then each command's, as printed.
#   cmake -DTOOL=path/to/rastra -DVERSION=1.0.4.2 -DOUTPUT=rastra.1 -P ManPage.cmake
set(commands info convert thumb id3)

# The text as roff shows it verbatim: backslashes escaped, a line that starts with
# a control character or is empty kept as text, hyphens as hyphens.
function(rastra_roff_verbatim text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(REGEX REPLACE "\n\n" "\n\\\\&\n" text "${text}")
  string(REGEX REPLACE "\n\n" "\n\\\\&\n" text "${text}")
  string(REGEX REPLACE "^\n" "" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(rastra_help out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed")
  endif()
  string(REPLACE "\r" "" help "${help}")
  set(${out} "${help}" PARENT_SCOPE)
endfunction()

rastra_help(main)
string(REGEX REPLACE "^usage: [^\n]*\n\n" "" main "${main}")
rastra_roff_verbatim("${main}" main)
set(page ".TH RASTRA 1 \"\" \"rastra ${VERSION}\" \"User Commands\"
.SH NAME
rastra \\- read, convert and make thumbnails of images with the Rastra library
.SH SYNOPSIS
.B rastra
.I COMMAND
.RI [ OPTIONS ]
.RI [ ARGS ]
.br
.B rastra
.BR \\-\\-version \" | \" \\-\\-help
.SH DESCRIPTION
This page is made from the tool's
.B \\-\\-help
texts.
.PP
.nf
${main}
.fi
.SH COMMANDS
")
foreach(command IN LISTS commands)
  rastra_help(help ${command})
  rastra_roff_verbatim("${help}" help)
  string(APPEND page ".SS ${command}\n.nf\n${help}\n.fi\n")
endforeach()
string(APPEND page ".SH EXIT STATUS
0 when every file was handled, 1 when one failed, 2 for a usage error.
.SH SEE ALSO
The libraries' reference,
.IR share/doc/rastra/api.md ,
and the README beside it.
")
file(WRITE ${OUTPUT} "${page}")
