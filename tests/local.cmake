# zidova is linked with libstdc++ and libgcc built in: binding the shared libstdc++ at start-up
# was most of the publisher's own time in a check (about a millisecond out of twelve). Kept to
# the plain builds, where the sanitizers' runtimes are not involved.
if(TARGET zidova AND NOT ZK_SANITIZE)
  target_link_options(zidova PRIVATE -static-libstdc++ -static-libgcc)
endif()
