/* The numbers a host and the driver exchange through ZemMain, usable from C and C++: the
   function numbers a host puts in CallRecord.function, the results ZemMain returns, the host's
   type codes of a single gate (GateParseView.hostType) and the data types the driver reports
   (GateParseView.memtype). The driver's C++ names (codes.h, function_number.h) take their
   values from here, so that a C host and the driver cannot disagree. */
#ifndef RARUR_ZEM_CODES_H
#define RARUR_ZEM_CODES_H

/* ZemMain's functions. */
#define ZEM_FUNCTION_COLD_START 1
#define ZEM_FUNCTION_WARM_START 2
#define ZEM_FUNCTION_SINGLE_PARSE 3
#define ZEM_FUNCTION_BLOCK_PARSE 4
#define ZEM_FUNCTION_SINGLE_READ 5
#define ZEM_FUNCTION_BLOCK_READ 6
#define ZEM_FUNCTION_SINGLE_WRITE 7
#define ZEM_FUNCTION_BLOCK_WRITE 10
#define ZEM_FUNCTION_END_ZEM 11
#define ZEM_FUNCTION_DRIVER_INFO 14
/* Numbers 1 to this one are known to the host; those without a function above are refused. */
#define ZEM_HIGHEST_FUNCTION_NUMBER 16

/* What ZemMain returns. */
#define ZEM_RESULT_DONE 0
#define ZEM_RESULT_REFUSED 1
#define ZEM_RESULT_ERROR 2

/* The host's type codes of a single gate. */
#define ZEM_HOST_TYPE_INT16A 0
#define ZEM_HOST_TYPE_INT16B 1
#define ZEM_HOST_TYPE_INT16C 2
#define ZEM_HOST_TYPE_FLOAT 3
#define ZEM_HOST_TYPE_INT32A 4
#define ZEM_HOST_TYPE_INT32B 5
#define ZEM_HOST_TYPE_DIGITAL 6
#define ZEM_HOST_TYPE_STRING 7

/* Data types of a gate: the station's FMS data-type numbers, and the two control gates. */
#define ZEM_MEMTYPE_BOOLEAN 1
#define ZEM_MEMTYPE_SIGNED8 2
#define ZEM_MEMTYPE_SIGNED16 3
#define ZEM_MEMTYPE_SIGNED32 4
#define ZEM_MEMTYPE_UNSIGNED8 5
#define ZEM_MEMTYPE_UNSIGNED16 6
#define ZEM_MEMTYPE_UNSIGNED32 7
#define ZEM_MEMTYPE_FLOAT 8
#define ZEM_MEMTYPE_STRING 10
#define ZEM_MEMTYPE_AUTO_CHECK 100
#define ZEM_MEMTYPE_COMM_STATE 110

#endif
