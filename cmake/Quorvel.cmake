# Adds every immediate subfolder of DIR that has a CMakeLists.txt, in name order, so that a new
# module folder joins the build without editing a shared list.
function(quorvel_add_subfolders dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${dir}/${child}" AND EXISTS "${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${dir}/${child}")
    endif()
  endforeach()
endfunction()
