# Imported targets opencv_<module> for the OpenCV modules TernBox uses. Debian ships the modules'
# headers and libraries in small -dev packages; only the large meta package carries OpenCV's own
# CMake configuration, so the modules are found here directly.
find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module IN ITEMS core imgproc imgcodecs dnn)
    find_library(OpenCV_${module}_LIBRARY opencv_${module} REQUIRED)
    if(NOT TARGET opencv_${module})
        add_library(opencv_${module} SHARED IMPORTED)
        set_target_properties(opencv_${module} PROPERTIES
            IMPORTED_LOCATION ${OpenCV_${module}_LIBRARY}
            INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR}
            INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
    endif()
endforeach()
