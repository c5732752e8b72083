# Gives the example host empty level folders below QEL_ROOT.
file(REMOVE_RECURSE "${QEL_ROOT}")
file(MAKE_DIRECTORY "${QEL_ROOT}/project/Definitions" "${QEL_ROOT}/user/Definitions")
