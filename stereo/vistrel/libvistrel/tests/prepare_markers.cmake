# Prepares the working directories of the marker cases below ROOT:
#   none/    nothing
#   gdepth/  sdcard/ENABLE_GDEPTH
#   dump/    sdcard/dumpJps/
#   both/    both
file(REMOVE_RECURSE ${ROOT})
file(MAKE_DIRECTORY ${ROOT}/none ${ROOT}/gdepth/sdcard ${ROOT}/dump/sdcard/dumpJps ${ROOT}/both/sdcard/dumpJps)
file(TOUCH ${ROOT}/gdepth/sdcard/ENABLE_GDEPTH ${ROOT}/both/sdcard/ENABLE_GDEPTH)
