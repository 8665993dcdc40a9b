# setup_test_classes(VAR DIR MODULE [ENVIRONMENT NAME=VALUE...]): in VAR, the
# unittest TestCase classes with tests that the Python module MODULE in DIR
# defines, in the order it defines them. Python imports the module to say so
# (under ENVIRONMENT), so a class is found however it is written; a new one
# configures the tree again, since the module is a configure input. Each
# class becomes one test: none can be left out by a list kept by hand.
function(setup_test_classes var dir module)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "ENVIRONMENT")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/${module}.py)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1 ${arg_ENVIRONMENT}
            ${Python3_EXECUTABLE} -c [=[
import importlib, sys, unittest
module = importlib.import_module(sys.argv[1])
loader = unittest.TestLoader()
print(";".join(name for name, value in vars(module).items()
               if isinstance(value, type) and issubclass(value, unittest.TestCase)
               and value.__module__ == module.__name__ and loader.getTestCaseNames(value)))
]=] ${module}
    WORKING_DIRECTORY ${dir}
    OUTPUT_VARIABLE classes ERROR_VARIABLE error RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR classes STREQUAL "")
    message(FATAL_ERROR "Cannot list the test classes of ${dir}/${module}.py: ${error}")
  endif()
  set(${var} ${classes} PARENT_SCOPE)
endfunction()

# setup_require_classes(CLASSES MODULE NAME...): each NAME is one of
# CLASSES, the classes found in MODULE: a test that picks classes by name
# does not lose one to a rename.
function(setup_require_classes classes module)
  foreach(name IN LISTS ARGN)
    if(NOT name IN_LIST classes)
      message(FATAL_ERROR "${module}.py has no test class ${name} (it has: ${classes})")
    endif()
  endforeach()
endfunction()
