# The Debian packages' copyright file, made from third_party_parts.cmake (debianCopyright), and
# what the shipped programs link, for the test that compares the two.
include(${CMAKE_CURRENT_LIST_DIR}/third_party_notices.cmake)
set(debianCopyright ${CMAKE_CURRENT_BINARY_DIR}/copyright)
vek_write_debian_copyright(${debianCopyright})
set(vekShipped vek720-update vek720-sim)
if(TARGET vek720-firmware-update)
  list(APPEND vekShipped vek720-firmware-update)
endif()
vek_write_linked_parts(${CMAKE_BINARY_DIR}/third_party_linked.txt ${vekShipped})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/third_party_parts.cmake ${CMAKE_CURRENT_LIST_DIR}/third_party_notices.cmake)
