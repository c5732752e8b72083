# The installed definition library: QelDefinition::QelDefinition, which brings
# QelDefinition::QelSuite. Both are static libraries, so their own dependencies are found here.
include(CMakeFindDependencyMacro)
find_dependency(pugixml)
find_dependency(Threads)
include(${CMAKE_CURRENT_LIST_DIR}/QelDefinitionTargets.cmake)
