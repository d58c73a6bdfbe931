# What the debugger check runs on the controller crashed in main(), live or
# from its core file; check-core.sh compares what it prints with the expected
# lines. The commands that need the library's debug information come last:
# without it, the first of them stops the file with its message.
print crashError
print strangeError
print statusLed
print strayLed
info connector
info connector clients ConfigServer
info connector clients configServer
print *configServer
info connector clients tornServers[0]
info connector clients tornServers[1]
info connector clients tornServers[2]
info connector clients tornServers[3]
info connector clients tornServers[4]
info connector clients tornServers[5]
print *tornServers[0]
print *tornServers[1]
print *tornServers[2]
print *tornServers[3]
print *tornServers[4]
print *tornServers[5]
set print elements 2
info connector clients configServer
set print elements 200
