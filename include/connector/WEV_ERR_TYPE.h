// WEV_ERR_TYPE: the controller's own vocabulary of error types, carried by
// ErrorInfo records. A global enumeration, as the controller's components
// have always spelled it.
#ifndef CONNECTOR_WEV_ERR_TYPE_H
#define CONNECTOR_WEV_ERR_TYPE_H

enum WEV_ERR_TYPE : int {
  WEV_ERR_NONE = 0,     ///< no error; also what an unknown type converts to
  WEV_ERR_INFO = 1,     ///< a notable event, no failure
  WEV_ERR_WARNING = 2,  ///< the operation succeeded with a reservation
  WEV_ERR_ERROR = 3,    ///< an operation failed; the component goes on
  WEV_ERR_FATAL = 4,    ///< the component cannot go on
};

#endif  // CONNECTOR_WEV_ERR_TYPE_H
