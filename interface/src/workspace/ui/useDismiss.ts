// Closes a floating element (a context menu, a popover) when the user presses
// outside it or presses Escape.
import { useEffect, type RefObject } from 'react';

export function useDismiss(element: RefObject<HTMLElement | null>, onClose: () => void) {
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (element.current && !element.current.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('mousedown', onPress);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPress);
      document.removeEventListener('keydown', onKey);
    };
  }, [element, onClose]);
}
