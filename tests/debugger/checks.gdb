# What the debugger check runs on the crashed controller, live or from its
# core file; check-core.sh compares what it prints with the expected lines.
# The commands that need the library's debug information come last: without
# it, the first of them stops the file with its message.
print crashError
print strangeError
print statusLed
print strayLed
info connector
info connector clients ConfigServer
info connector clients configServer
print *configServer
